// SPDX-License-Identifier: MIT
#pragma once
// The pointer's moves as the display server reports them, at once and over
// every window: for a window that lets the pointer through outside some
// parts of itself and must switch before a click that follows a move
// closely, sooner than any look at the pointer on a timer could.

#include <functional>
#include <memory>

#include "platform/geometry.hpp"

namespace platform {

class PointerMotionWatch {
 public:
  virtual ~PointerMotionWatch() = default;
};

// Calls on_moved on the main thread with the pointer's position on the
// whole screen (physical pixels) after it moved, until the object goes.
// Moves that arrive together call it once, with where the pointer is then.
// Null when the server cannot report moves this way: the caller keeps
// looking for itself. Main thread; the object goes on the main thread too.
std::unique_ptr<PointerMotionWatch> watch_pointer_motion(std::function<void(Position)> on_moved);

}  // namespace platform
