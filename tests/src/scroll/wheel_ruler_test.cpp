// SPDX-License-Identifier: MIT
#include "scroll/wheel_ruler.hpp"

#include <gtest/gtest.h>

namespace tarvio::scroll {
namespace {

using std::chrono::milliseconds;

// Rests only: a reading whose last click is recent tells nothing. A rate is
// read back once a second rest showed it right; a rest that disagrees (the
// page's end, where clicks scroll nothing) makes it learn again.
TEST(WheelRuler, ReadsBackOnlyARateThatHeld) {
  WheelRuler ruler;
  const WheelRuler::Clock::time_point t0{};
  const auto rested = [&](std::int64_t down, int ms) {
    return WheelReading{down, t0 + milliseconds(ms)};
  };
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  ruler.told(0, {}, at(0));
  ruler.told(500, rested(5, 1000), at(1100));  // still scrolling: ignored
  EXPECT_FALSE(ruler.rows_per_click());
  ruler.told(500, rested(5, 1000), at(1500));
  EXPECT_EQ(ruler.rows_per_click(), 100.0);
  EXPECT_FALSE(ruler.top_at(rested(8, 2000), at(3000)));  // learnt, not yet held
  ruler.told(800, rested(8, 2000), at(3000));
  EXPECT_EQ(ruler.top_at(rested(12, 4000), at(5000)), 1200U);
  EXPECT_FALSE(ruler.top_at(rested(12, 4000), at(4100)));  // the last click's scroll is under way
  ruler.told(1000, rested(12, 4000), at(5000));            // the page ended at 1000
  EXPECT_FALSE(ruler.top_at(rested(14, 6000), at(7000)));
}

}  // namespace
}  // namespace tarvio::scroll
