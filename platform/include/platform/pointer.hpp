// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

namespace platform {

// Moves the mouse pointer to a point of the whole screen, physical pixels.
// Any thread (it uses a connection of its own, never the main loop).
Result<void> warp_pointer(int x, int y);

}  // namespace platform
