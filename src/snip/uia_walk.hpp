// SPDX-License-Identifier: MIT
#pragma once
// The element walk over a window's accessible tree, shared by the in-process
// back end and the helper program: find the window's frame in the tree, then
// list every showing element of at least the minimum size that overlaps the
// window, each rectangle and label once, within the limits and a wall-clock
// budget. Runs on the calling thread (a pool thread in the program).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility_tree.hpp"
#include "snip/automation_element.hpp"

namespace tarvio::snip {

struct WalkLimits {
  int max_depth = 40;                 // levels below the root
  std::uint64_t max_elements = 30000;
  std::size_t max_children = 5000;    // per element
  std::int64_t min_size = 4;          // width and height, pixels
};

using WalkClock = std::function<std::chrono::steady_clock::time_point()>;

// When the walk stops taking new elements and returns what it found.
struct WalkDeadline {
  WalkClock now;
  std::chrono::steady_clock::time_point at;
  bool passed() const { return now() >= at; }
};
WalkDeadline deadline_after(std::chrono::milliseconds budget, WalkClock now);

// Screen rectangle as edges; an element is kept when it overlaps it.
struct WalkBounds {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// Walks root and its descendants. A node that is not showing hides its
// subtree; a node whose facts cannot be read is left out with its subtree; a
// node too small to list still has its children walked.
std::vector<AutomationElement> walk_accessible_tree(platform::AccessibilityTree& tree,
                                                    const platform::AccessibleId& root, WalkBounds bounds,
                                                    const WalkLimits& limits, const WalkDeadline& deadline);

// A top-level object of an application as the window match sees it.
struct FrameCandidate {
  platform::AccessibleId id;
  platform::AccessibleFacts facts;
  std::string name;
};

// The candidate whose extents are nearest to the window's frame or client
// area (it must overlap the frame); equal distances prefer the one named as
// the window's title, then a showing one, then the first.
std::optional<std::size_t> choose_window_frame(const std::vector<FrameCandidate>& candidates,
                                               const platform::WindowIdentity& window);

enum class DumpFailureKind { WindowUnreadable, BusUnavailable };
struct DumpFailure {
  DumpFailureKind kind = DumpFailureKind::WindowUnreadable;
  std::string message;
};

// The elements of one top-level window: its identity from the window system,
// its frame among the top-level objects of its process (own_pid's objects are
// never asked), then the walk from that frame only. An empty list when the
// window has no accessible frame.
std::expected<std::vector<AutomationElement>, DumpFailure> dump_window_elements(
    platform::AccessibilityTree& tree, platform::WindowHandle window, const WalkLimits& limits,
    const WalkDeadline& deadline, std::int64_t own_pid);

}  // namespace tarvio::snip
