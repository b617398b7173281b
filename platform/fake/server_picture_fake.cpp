// SPDX-License-Identifier: MIT
// No display server in the unit tests: windows upload their backdrops
// themselves.
#include "platform/backdrop.hpp"

namespace platform {

void Backdrop::upload() const {}

}  // namespace platform
