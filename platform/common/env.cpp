// SPDX-License-Identifier: MIT
#include "platform/env.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

bool env_switch_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace platform
