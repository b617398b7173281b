// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/pointer.hpp"
#include "platform/window.hpp"

namespace platform::fake {

// Where the last warp_pointer went, cleared by reading it.
std::optional<Position> last_pointer_warp();

}  // namespace platform::fake
