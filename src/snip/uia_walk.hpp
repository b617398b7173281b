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

// What turns an application's extents into screen pixels: added to every
// rectangle it answers (zero for an application that answers screen pixels).
struct ExtentsOffset {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  bool operator==(const ExtentsOffset&) const = default;
};

// Walks root and its descendants. A node that is not showing hides its
// subtree; a node whose facts cannot be read is left out with its subtree; a
// node too small to list still has its children walked. Where no child of
// the root is showing but some are visible, the application marks only its
// windows as showing (GTK 4 does), and "visible" stands for "showing" below
// the root. Rectangles are moved by offset before anything else is done with
// them.
std::vector<AutomationElement> walk_accessible_tree(platform::AccessibilityTree& tree,
                                                    const platform::AccessibleId& root, WalkBounds bounds,
                                                    const WalkLimits& limits, const WalkDeadline& deadline,
                                                    ExtentsOffset offset = {});

// A top-level object of an application as the window match sees it.
struct FrameCandidate {
  platform::AccessibleId id;
  platform::AccessibleFacts facts;
  std::string name;
};

struct FrameChoice {
  std::size_t index = 0;
  ExtentsOffset offset;
  bool operator==(const FrameChoice&) const = default;
};

// The candidate nearest to the window, and where its extents lie. Each
// candidate is read two ways: as screen pixels, and as pixels of its own
// window (GTK 4 answers those when asked for screen pixels), placed centred
// in the client area less the application's shadow. The reading nearest to
// the window's frame, client area or that inner area wins (distance of the
// centres plus the difference of the sizes); it must overlap the frame. Equal
// distances prefer the one named as the window's title, then a showing one,
// then screen pixels, then the first.
std::optional<FrameChoice> choose_window_frame(const std::vector<FrameCandidate>& candidates,
                                               const platform::WindowIdentity& window);

enum class DumpFailureKind { WindowUnreadable, BusUnavailable };
struct DumpFailure {
  DumpFailureKind kind = DumpFailureKind::WindowUnreadable;
  std::string message;
};

// The elements of one top-level window, in screen pixels: its identity from
// the window system, its frame among the top-level objects of its process,
// then the walk from that frame only, with the frame's offset. An empty list
// when the window has no accessible frame, names no process, or is own_pid's
// (this program's windows are never asked).
std::expected<std::vector<AutomationElement>, DumpFailure> dump_window_elements(
    platform::AccessibilityTree& tree, platform::WindowHandle window, const WalkLimits& limits,
    const WalkDeadline& deadline, std::int64_t own_pid);

}  // namespace tarvio::snip
