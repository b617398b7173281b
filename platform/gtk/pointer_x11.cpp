// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>

#include "platform/pointer.hpp"

namespace platform {

Result<void> warp_pointer(int x, int y) {
  // A short-lived connection: moves are rare (keyboard nudges in the overlay)
  // and must not touch the main loop's display.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail(ErrorCode::Unavailable, "cannot open the X display");
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  XCloseDisplay(display);
  return {};
}

}  // namespace platform
