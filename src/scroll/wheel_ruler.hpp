// SPDX-License-Identifier: MIT
#pragma once
// How far the wheel says the content moved. Where the frames tell a rest
// position exactly, the clicks turned since the last such rest teach the rows
// one click scrolls; where the frames cannot tell (repeated lines fit several
// moves), a rest position is read back from the clicks. Only rests count: a
// page that scrolls smoothly is somewhere on its way between clicks, and a
// rate is read back only once a later rest showed it right. Pure; the engine
// reads the wheel and passes the readings.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarvio::scroll {

struct WheelReading {
  std::int64_t down = 0;  // clicks down less clicks up since the capture began
  std::optional<std::chrono::steady_clock::time_point> last;
};

class WheelRuler {
 public:
  using Clock = std::chrono::steady_clock;
  // A click's smooth scroll has ended this long after it.
  static constexpr auto kSettle = std::chrono::milliseconds(400);

  // The frames put the content's top at page row `top` while the screen
  // stood still.
  void told(std::uint64_t top, const WheelReading& reading, Clock::time_point at);
  // About the page row the wheel puts the content's top at now, when the
  // wheel has rested and one click's rows are known (a page may scroll a
  // fraction of a row per click: the nearest row).
  std::optional<std::uint64_t> top_at(const WheelReading& reading, Clock::time_point at) const;
  std::optional<double> rows_per_click() const { return rows_per_click_; }
  // The wheel's last click is kSettle old, or none came.
  static bool rests(const WheelReading& reading, Clock::time_point at);

 private:
  struct Rest {
    std::int64_t down = 0;
    std::uint64_t top = 0;
  };
  std::optional<Rest> start_;
  std::optional<Rest> reference_;
  std::optional<double> rows_per_click_;
  // Rests since it was learnt that the frames placed where it said: only a
  // rate that held is read back.
  int held_ = 0;
};

}  // namespace tarvio::scroll
