// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
namespace platform {

// The program name the platform gives GTK, and so the WM_CLASS instance of
// every window of the application (its class is "Tarvio"), so window lists
// can recognise our own windows even in a process that did not create them.
inline constexpr const char* kOwnWindowClass = "tarvio";
inline constexpr const char* kOwnWindowClassName = "Tarvio";

using WindowHandle = std::uint64_t;

enum class WindowKind { Normal, Desktop, Dock, Tool };

using WindowBounds = Rect;

// What one window walk needs to know about a window, read at the time the
// snapshot is taken. Handles may be stale by the time they are used.
struct WindowFacts {
  WindowHandle handle = 0;
  std::string class_name;  // WM_CLASS class part; empty when unreadable
  bool visible = false;    // mapped and viewable
  std::optional<std::int64_t> pid;  // _NET_WM_PID when set
  bool own_marker = false;          // carries kOwnWindowClass
  bool cloaked = false;  // minimised, or on another virtual desktop
  WindowKind kind = WindowKind::Normal;
  std::optional<WindowBounds> frame;  // outer frame in root coordinates
  std::vector<WindowFacts> children;  // only filled for desktop-class windows
};

// Snapshots the top-level windows, topmost first. Any thread; each object holds
// its own display connection.
class WindowList {
 public:
  virtual ~WindowList() = default;
  // At most `limit` windows are described; the walk stops there.
  virtual std::vector<WindowFacts> top_level_windows(std::size_t limit) = 0;
};

std::unique_ptr<WindowList> create_window_list();

}  // namespace platform
