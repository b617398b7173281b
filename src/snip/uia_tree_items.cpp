// SPDX-License-Identifier: MIT
#include "snip/uia_tree_items.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "velmora/logging.hpp"

namespace tarvio::snip {
namespace {

// Filters and clips the supplied tree-view children, then changes the element list only when at
// least one item survived, so an empty read leaves the earlier elements as they were. item_of
// judges one child at a time, while merge_tree_items keeps the set of rectangles that drops
// repeats. Old entries are erased before the items are appended: the new labels share the
// "ControlType.Tree" prefix and would otherwise be erased with them.
constexpr std::string_view kTarget = "tarvio_app_lib::uia_msaa";
constexpr std::string_view kTreeItem = "ControlType.TreeItem";

std::optional<AutomationElement> item_of(const TreeItemSource& child, const WalkBounds& clip) {
  if (!child.child_id || child.role != kOutlineItemRole || !child.location) return std::nullopt;
  const auto& r = *child.location;
  // The size test looks at the rectangle before clipping: an item 20 pixels high with only 2
  // inside the clip is still listed, 2 high.
  if (r.width < 4 || r.height < 4) return std::nullopt;
  const std::int64_t l = std::max(r.x, clip.left), t = std::max(r.y, clip.top);
  const std::int64_t right = std::min(r.x + r.width, clip.right), bottom = std::min(r.y + r.height, clip.bottom);
  if (!(l < right && t < bottom)) return std::nullopt;
  return AutomationElement{cut_label(fmt::format("{} {}", kTreeItem, child.name.value_or(""))), l, t, right - l,
                           bottom - t};
}

bool replaced_by_items(const AutomationElement& e) {
  return e.controlType.starts_with("ControlType.Tree") ||
         (e.controlType.starts_with("ControlType.Pane") && e.width > 300 && e.height > 500);
}

}  // namespace

std::size_t merge_tree_items(std::vector<AutomationElement>& elements, const std::vector<TreeItemSource>& children,
                             std::optional<WalkBounds> clip, std::uint64_t tree_view) {
  const WalkBounds area = clip.value_or(WalkBounds{});
  std::vector<AutomationElement> items;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> merged;
  const std::size_t count = std::min(children.size(), kMaxTreeChildren);
  for (std::size_t i = 0; i < count; ++i) {
    auto item = item_of(children[i], area);
    // Repeats are found by the clipped rectangle alone, without the name, so of two children at
    // the same place the earlier one stays.
    if (!item || !merged.emplace(item->x, item->y, item->width, item->height).second) continue;
    items.push_back(std::move(*item));
  }
  if (items.empty()) {
    velmora::logging::warn(kTarget, fmt::format("no tree items enumerated (tv={})", tree_view),
                           {{"target", "uia-msaa"}});
    return 0;
  }
  velmora::logging::info(kTarget, "tree items merged",
                         {{"target", "uia-msaa"}, {"count", items.size()}, {"tv", tree_view}});
  std::erase_if(elements, replaced_by_items);
  elements.insert(elements.end(), items.begin(), items.end());
  return items.size();
}

}  // namespace tarvio::snip
