// SPDX-License-Identifier: MIT
#include "snip/uia_walk.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <unordered_set>

#include "snip/uia_control_types.hpp"

namespace tarvio::snip {
namespace {

using platform::AccessibleId;
using platform::WindowBounds;

struct SeenKey {
  std::int64_t left, top, width, height;
  std::string label;
  bool operator==(const SeenKey&) const = default;
};

struct SeenHash {
  std::size_t operator()(const SeenKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.label);
    for (std::int64_t v : {k.left, k.top, k.width, k.height}) h = h * 1000003u ^ std::hash<std::int64_t>{}(v);
    return h;
  }
};

class Walk {
 public:
  Walk(platform::AccessibilityTree& tree, WalkBounds bounds, const WalkLimits& limits, const WalkDeadline& deadline)
      : tree_(tree), bounds_(bounds), limits_(limits), deadline_(deadline) {}

  // A node whose facts could not be read, or that is not showing, is left
  // out with its subtree.
  void node(const AccessibleId& id, const std::optional<platform::AccessibleFacts>& facts, int depth_left) {
    if (full() || out_of_time()) return;
    if (!facts || !facts->showing) return;
    consider(*facts);
    if (depth_left <= 0) return;
    auto children = tree_.children(id);
    if (!children) return;
    children->resize(std::min(children->size(), limits_.max_children));
    if (children->empty() || out_of_time()) return;
    const auto child_facts = tree_.facts_of(*children);
    for (std::size_t i = 0; i < children->size() && !full() && !stopped_; ++i) {
      node((*children)[i], child_facts[i], depth_left - 1);
    }
  }

  std::vector<AutomationElement> take() { return std::move(elements_); }

 private:
  bool full() const { return elements_.size() >= limits_.max_elements; }

  bool out_of_time() {
    if (!stopped_ && deadline_.passed()) stopped_ = true;
    return stopped_;
  }

  void consider(const platform::AccessibleFacts& facts) {
    const WindowBounds& r = facts.extents;
    if (r.width < limits_.min_size || r.height < limits_.min_size) return;
    const std::int64_t right = r.x + r.width, bottom = r.y + r.height;
    if (!(r.x < bounds_.right && bounds_.left < right && r.y < bounds_.bottom && bounds_.top < bottom)) return;
    SeenKey key{r.x, r.y, r.width, r.height, cut_label(control_type_label(facts.role))};
    if (!seen_.insert(key).second) return;
    elements_.push_back({key.label, r.x, r.y, r.width, r.height});
  }

  platform::AccessibilityTree& tree_;
  WalkBounds bounds_;
  const WalkLimits& limits_;
  const WalkDeadline& deadline_;
  std::vector<AutomationElement> elements_;
  std::unordered_set<SeenKey, SeenHash> seen_;
  bool stopped_ = false;
};

bool overlaps(const WindowBounds& a, const WindowBounds& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::int64_t distance(const WindowBounds& a, const WindowBounds& b) {
  return std::llabs(a.x - b.x) + std::llabs(a.y - b.y) + std::llabs(a.width - b.width) +
         std::llabs(a.height - b.height);
}

std::vector<FrameCandidate> frames_of(platform::AccessibilityTree& tree, const platform::AccessibleApp& app) {
  std::vector<FrameCandidate> out;
  auto tops = tree.children(app.root);
  if (!tops) return out;
  for (const auto& id : *tops) {
    auto facts = tree.facts(id);
    if (!facts) continue;
    out.push_back({id, *facts, tree.name(id).value_or("")});
  }
  return out;
}

}  // namespace

WalkDeadline deadline_after(std::chrono::milliseconds budget, WalkClock now) {
  const auto start = now();
  return {std::move(now), start + budget};
}

std::vector<AutomationElement> walk_accessible_tree(platform::AccessibilityTree& tree, const AccessibleId& root,
                                                    WalkBounds bounds, const WalkLimits& limits,
                                                    const WalkDeadline& deadline) {
  Walk walk(tree, bounds, limits, deadline);
  if (!deadline.passed()) walk.node(root, tree.facts(root), limits.max_depth);
  return walk.take();
}

std::optional<std::size_t> choose_window_frame(const std::vector<FrameCandidate>& candidates,
                                               const platform::WindowIdentity& window) {
  std::optional<std::size_t> best;
  auto rank = [&](const FrameCandidate& c) {
    const auto& e = c.facts.extents;
    return std::tuple{std::min(distance(e, window.frame), distance(e, window.client)), c.name != window.title,
                      !c.facts.showing};
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!overlaps(candidates[i].facts.extents, window.frame)) continue;
    if (!best || rank(candidates[i]) < rank(candidates[*best])) best = i;
  }
  return best;
}

std::expected<std::vector<AutomationElement>, DumpFailure> dump_window_elements(
    platform::AccessibilityTree& tree, platform::WindowHandle window, const WalkLimits& limits,
    const WalkDeadline& deadline, std::int64_t own_pid) {
  auto identity = tree.window_identity(window);
  if (!identity) return std::unexpected(DumpFailure{DumpFailureKind::WindowUnreadable, identity.error().message});
  auto apps = tree.applications();
  if (!apps) return std::unexpected(DumpFailure{DumpFailureKind::BusUnavailable, apps.error().message});
  std::vector<FrameCandidate> candidates;
  for (const auto& app : *apps) {
    if (app.pid && *app.pid == own_pid) continue;
    if (identity->pid && app.pid != identity->pid) continue;
    auto frames = frames_of(tree, app);
    candidates.insert(candidates.end(), frames.begin(), frames.end());
  }
  auto chosen = choose_window_frame(candidates, *identity);
  if (!chosen) return std::vector<AutomationElement>{};
  const auto& f = identity->frame;
  return walk_accessible_tree(tree, candidates[*chosen].id, {f.x, f.y, f.x + f.width, f.y + f.height}, limits,
                              deadline);
}

}  // namespace tarvio::snip
