// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "platform/monitors.hpp"

namespace platform {

// GDK only honours a plain positive integer; anything else means 1.
int window_scale_from(std::string_view value) {
  if (value.empty() || value.size() > 3) return 1;
  int scale = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 1;
    scale = scale * 10 + (c - '0');
  }
  return scale >= 1 ? scale : 1;
}

int window_scale() {
  const char* value = std::getenv("GDK_SCALE");
  return window_scale_from(value ? value : "");
}

}  // namespace platform
