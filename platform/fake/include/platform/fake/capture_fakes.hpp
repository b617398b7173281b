// SPDX-License-Identifier: MIT
#pragma once
// In-memory stand-ins for displays, screen pixels, the window list and the
// clipboard. The create_…() factories of platform_fake hand out objects that
// read and write this one process-wide state; tests set it up and call reset()
// between cases.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/monitors.hpp"
#include "platform/geometry.hpp"
#include "platform/window_list.hpp"

namespace platform::fake {

struct FakeDesktop {
  std::vector<MonitorRecord> monitors;

  // The virtual screen's pixels: a rectangle of the virtual screen, RGBA.
  std::int64_t screen_x = 0;
  std::int64_t screen_y = 0;
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
  std::vector<std::uint8_t> screen_rgba;
  bool capture_unavailable = false;  // like a display connection that fails
  std::function<bool(std::int64_t x, std::int64_t y)> capture_fails_at;
  int captures = 0;
  std::optional<Position> pointer;  // none: the pointer cannot be read

  std::vector<WindowFacts> windows;  // topmost first

  std::optional<std::vector<std::uint8_t>> clipboard_png;
  std::optional<std::string> clipboard_text;
  std::optional<std::vector<std::string>> clipboard_uris;
  int clipboard_writes = 0;
};

// The shared state; lock-free on purpose: tests touch it from one thread.
FakeDesktop& desktop();
void reset();

// Fills the fake screen with one colour.
void fill_screen(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                 std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace platform::fake
