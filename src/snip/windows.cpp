// SPDX-License-Identifier: MIT
#include "snip/windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace tarvio::snip::windows {

using platform::WindowFacts;
using platform::WindowKind;

namespace {

// Turns the platform's window list into rectangles to pick from and into the handle under a point.
// Both go through counted_bounds, which asks is_candidate_window first and then checks the frame
// and its size, so the same rules decide what is offered and what can be hit. The list's order is
// kept, and the first hit wins, so the list has to come topmost first.
bool is_desktop_class(std::string_view c) { return c == "Progman" || c == "WorkerW"; }

// A desktop-class window counts only when it holds the visible icon view.
bool holds_icon_view(const WindowFacts& window) {
  std::size_t looked = 0;
  for (const auto& child : window.children) {
    // Hidden children count towards the limit too: an icon view in 64th place is found, one in
    // 65th place is not.
    if (looked++ >= kMaxDesktopChildren) return false;
    if (!child.visible) continue;
    if (child.class_name == "SHELLDLL_DefView") return true;
  }
  return false;
}

// The frame bounds of a counted window, or nothing.
std::optional<Rect> counted_bounds(const WindowFacts& window, std::int64_t own_pid) {
  if (!is_candidate_window(window, own_pid) || !window.frame) return std::nullopt;
  // Sizes are 32-bit on the wire; anything wider is not a real window.
  std::int64_t w = window.frame->width, h = window.frame->height;
  if (w < kMinSide || h < kMinSide || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
  return Rect{window.frame->x, window.frame->y, w, h};
}

}  // namespace

bool is_candidate_window(const WindowFacts& window, std::int64_t own_pid) {
  if (!window.visible) return false;
  const std::string& cls = window.class_name;
  if (cls == "DesktopWallpaperManager") return false;
  if (is_desktop_class(cls) && !holds_icon_view(window)) return false;
  // The marker covers this program's windows that carry no pid or a different one.
  if ((window.pid && *window.pid == own_pid) || window.own_marker) return false;
  if (window.cloaked) return false;
  if (window.kind != WindowKind::Tool) return true;
  // Tool windows are left out except taskbars and the desktop, whose icon view was already checked
  // above.
  return cls == "Shell_TrayWnd" || cls == "Shell_SecondaryTrayWnd" || is_desktop_class(cls);
}

std::vector<Rect> enumerate_windows(platform::WindowList& list) {
  const std::int64_t own_pid = ::getpid();
  std::vector<Rect> out;
  for (const auto& window : list.top_level_windows(kMaxWindowsExamined))
    if (auto rect = counted_bounds(window, own_pid)) out.push_back(*rect);
  return out;
}

std::optional<platform::WindowHandle> top_level_window_at(platform::WindowList& list, std::int64_t x,
                                                          std::int64_t y) {
  const std::int64_t own_pid = ::getpid();
  for (const auto& window : list.top_level_windows(kMaxWindowsExamined)) {
    auto r = counted_bounds(window, own_pid);
    // Right and bottom edges are exclusive: a window at x 100 with width 50 covers 100 to 149, so
    // of two adjoining windows only one claims x 150.
    if (r && r->x <= x && x < r->x + r->width && r->y <= y && y < r->y + r->height) return window.handle;
  }
  return std::nullopt;
}

std::vector<Rect> enumerate_windows() {
  auto list = platform::create_window_list();
  return enumerate_windows(*list);
}

std::optional<platform::WindowHandle> top_level_window_at(std::int64_t x, std::int64_t y) {
  auto list = platform::create_window_list();
  return top_level_window_at(*list, x, y);
}

}  // namespace tarvio::snip::windows
