// SPDX-License-Identifier: MIT
#include "scroll/wheel_ruler.hpp"

#include <cmath>

namespace tarvio::scroll {

bool WheelRuler::rests(const WheelReading& reading, Clock::time_point at) {
  return !reading.last || at - *reading.last >= kSettle;
}

void WheelRuler::told(std::uint64_t top, const WheelReading& reading, Clock::time_point at) {
  if (!rests(reading, at)) return;
  if (!start_) start_ = Rest{reading.down, top};
  const auto clicks = reading.down - start_->down;
  const auto rows = static_cast<double>(top) - static_cast<double>(start_->top);
  // Learnt over every click since the first rest, and held while each later
  // rest agrees with it: a rest at the page's end, where clicks scroll
  // nothing, or after keys or the scroll bar, does not, and it is learnt
  // again from there.
  if (clicks > 0 && rows > 0) {
    if (rows_per_click_ && reference_ && reading.down != reference_->down) {
      const double predicted = static_cast<double>(reference_->top) +
                               static_cast<double>(reading.down - reference_->down) * *rows_per_click_;
      if (std::abs(predicted - static_cast<double>(top)) <= 1.0) {
        ++held_;
        rows_per_click_ = rows / static_cast<double>(clicks);
      } else {
        held_ = 0;  // the page's end, keys or the scroll bar: learn again
        start_ = Rest{reading.down, top};
        rows_per_click_.reset();
      }
    } else if (!rows_per_click_) {
      rows_per_click_ = rows / static_cast<double>(clicks);
    }
  }
  reference_ = Rest{reading.down, top};
}

std::optional<std::uint64_t> WheelRuler::top_at(const WheelReading& reading, Clock::time_point at) const {
  if (!reference_ || !rows_per_click_ || held_ == 0 || !rests(reading, at)) return std::nullopt;
  const double top = static_cast<double>(reference_->top) +
                     static_cast<double>(reading.down - reference_->down) * *rows_per_click_;
  if (top < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(top));
}

}  // namespace tarvio::scroll
