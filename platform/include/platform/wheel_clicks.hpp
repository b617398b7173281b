// SPDX-License-Identifier: MIT
#pragma once
// The mouse wheel's clicks as the display server reports them to every client
// that listens for raw input: whatever window is under the pointer, and
// before that window has scrolled. A scrolling capture reads from them how
// far the user turned the wheel where the frames cannot tell (repeated lines),
// and a window that keeps the keyboard tells a turn of the wheel from a click.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

class WheelClicks {
 public:
  struct Count {
    // Clicks down less clicks up since the listener started.
    std::int64_t down = 0;
    // When the last click came (steady clock); none before the first.
    std::optional<std::chrono::steady_clock::time_point> last;
    // When another button last went down; none before the first.
    std::optional<std::chrono::steady_clock::time_point> other_press;
  };
  virtual ~WheelClicks() = default;
  // Any thread.
  virtual Count count() const = 0;
};

// Whether a focus change at `now` came from a turn of the wheel: the last
// button that went down was the wheel's, within the last `within`. Window
// managers that focus on any button (click to focus) hand the focus to the
// window under the pointer for a turn of the wheel over it.
bool wheel_moved_focus(const WheelClicks::Count& count, std::chrono::steady_clock::time_point now,
                       std::chrono::milliseconds within);

// Listens on a connection and a thread of its own until the object goes;
// null when the server cannot report raw input.
std::unique_ptr<WheelClicks> listen_to_wheel_clicks();

}  // namespace platform
