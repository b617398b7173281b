// SPDX-License-Identifier: MIT
#pragma once
// The tree-item merge: the items of a classic tree-view control, read through
// a second accessibility interface, replace what the element walk found of
// the tree. The accessibility tree of this build has no such controls, so
// the walk never calls it; it stays a pure function over the items read. Log
// target "tarvio_app_lib::uia_msaa".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_list.hpp"
#include "snip/automation_element.hpp"
#include "snip/uia_walk.hpp"

namespace tarvio::snip {

inline constexpr std::size_t kMaxTreeChildren = 800;
inline constexpr std::int32_t kOutlineItemRole = 36;

// One child of the tree view as read: whether it is a plain child id, its
// role when that is an integer, its name and its location when they could be
// read.
struct TreeItemSource {
  bool child_id = true;
  std::optional<std::int32_t> role;
  std::optional<std::string> name;
  std::optional<platform::WindowBounds> location;
};

// Merges the outline items among the first 800 children, clipped to clip
// (nothing: every item is clipped away). With at least one item, removes
// every element labelled "ControlType.Tree…" and every "ControlType.Pane…"
// wider than 300 and taller than 500, then appends the items
// ("ControlType.TreeItem <name>"). Returns the number of items merged.
std::size_t merge_tree_items(std::vector<AutomationElement>& elements, const std::vector<TreeItemSource>& children,
                             std::optional<WalkBounds> clip, std::uint64_t tree_view);

}  // namespace tarvio::snip
