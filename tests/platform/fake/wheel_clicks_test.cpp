// SPDX-License-Identifier: MIT
#include "platform/wheel_clicks.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using std::chrono::milliseconds;

// Runs wheel_moved_focus over a table of click times with a limit of 600 ms, which is inclusive: a
// click 600 ms old still counts, one 601 ms old does not.
TEST(WheelClicks, AFocusChangeIsTheWheelsOnlyRightAfterAWheelClickWithNoOtherPressSince) {
  // Read once and shared by all rows, so the ages stay exact however slowly the test runs.
  const auto now = std::chrono::steady_clock::now();
  const auto ago = [now](int ms) { return now - milliseconds(ms); };
  const struct {
    const char* name;
    // Rows give the count, the wheel click's time, then the other press's time, nullopt if none.
    WheelClicks::Count count;
    bool wheel;
  } cases[] = {
      {"no click yet", {}, false},
      {"a wheel click a moment ago", {3, ago(50), std::nullopt}, true},
      {"a wheel click at the limit", {3, ago(600), std::nullopt}, true},
      {"a wheel click long ago", {3, ago(601), std::nullopt}, false},
      {"a wheel click after a button press", {3, ago(50), ago(400)}, true},
      {"a button press after the wheel click", {3, ago(400), ago(50)}, false},
      {"a button press with the wheel click", {3, ago(50), ago(50)}, false},
      {"a wheel click later than now (another thread's clock)", {3, now + milliseconds(5), std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wheel_moved_focus(c.count, now, milliseconds(600)), c.wheel) << c.name;
}

}  // namespace
}  // namespace platform
