// SPDX-License-Identifier: MIT
#pragma once
// Top-level windows the snip overlay offers for picking, topmost first, and
// the topmost one under a point. Every call walks the window list anew.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/window_list.hpp"

namespace tarvio::snip::windows {

using Rect = platform::Rect;

inline constexpr std::size_t kMaxWindowsExamined = 2048;
inline constexpr std::size_t kMaxDesktopChildren = 64;
inline constexpr std::int64_t kMinSide = 8;

// own_pid: this process's id, read once per walk.
bool is_candidate_window(const platform::WindowFacts& window, std::int64_t own_pid);

std::vector<Rect> enumerate_windows(platform::WindowList& list);
std::optional<platform::WindowHandle> top_level_window_at(platform::WindowList& list, std::int64_t x,
                                                          std::int64_t y);

// The same on the platform's window list.
std::vector<Rect> enumerate_windows();
std::optional<platform::WindowHandle> top_level_window_at(std::int64_t x, std::int64_t y);

}  // namespace tarvio::snip::windows
