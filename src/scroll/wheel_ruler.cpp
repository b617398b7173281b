// SPDX-License-Identifier: MIT
#include "scroll/wheel_ruler.hpp"

#include <cmath>

namespace tarvio::scroll {
namespace {

bool rests(const WheelReading& reading, WheelRuler::Clock::time_point at) {
  return !reading.last || at - *reading.last >= WheelRuler::kSettle;
}

}  // namespace

void WheelRuler::told(std::uint64_t top, const WheelReading& reading, Clock::time_point at) {
  if (!rests(reading, at)) return;
  if (!start_) start_ = Rest{reading.down, top};
  const auto clicks = reading.down - start_->down;
  const auto rows = static_cast<double>(top) - static_cast<double>(start_->top);
  // Learnt over every click since the first rest, while each rest agrees
  // with it: a rest at the page's end, where clicks scroll nothing, does not.
  if (clicks > 0 && rows > 0) {
    const auto predicted = top_at(reading, at);
    const bool agrees = !predicted || (*predicted > top ? *predicted - top : top - *predicted) <= 1;
    if (!rows_per_click_ || agrees) rows_per_click_ = rows / static_cast<double>(clicks);
  }
  reference_ = Rest{reading.down, top};
}

std::optional<std::uint64_t> WheelRuler::top_at(const WheelReading& reading, Clock::time_point at) const {
  if (!reference_ || !rows_per_click_ || !rests(reading, at)) return std::nullopt;
  const double top = static_cast<double>(reference_->top) +
                     static_cast<double>(reading.down - reference_->down) * *rows_per_click_;
  if (top < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(top));
}

}  // namespace tarvio::scroll
