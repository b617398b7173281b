// SPDX-License-Identifier: MIT
#include "platform/wheel_clicks.hpp"

namespace platform {

// True when the last counted click is at most the given span old and no other press came at the
// same moment or later.
bool wheel_moved_focus(const WheelClicks::Count& count, std::chrono::steady_clock::time_point now,
                       std::chrono::milliseconds within) {
  if (!count.last || *count.last > now) return false;
  if (count.other_press && *count.other_press >= *count.last) return false;
  return now - *count.last <= within;
}

}  // namespace platform
