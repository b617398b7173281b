// SPDX-License-Identifier: MIT
#pragma once
// The fake pointer-motion watch: tests move the pointer; every live watch
// hears it at once, on the calling thread.

#include "platform/pointer_motion.hpp"

namespace platform::fake {

void move_pointer(Position position);
// How many watches are alive.
int pointer_motion_watches();

}  // namespace platform::fake
