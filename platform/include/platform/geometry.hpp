// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace platform {

// A rectangle of whole pixels: physical pixels of the virtual screen for
// captures and window lists, logical pixels for windows. A plain value; any
// thread.
struct Rect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const Rect&) const = default;
};

// A point or a size of whole pixels, as window queries answer them.
struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace platform
