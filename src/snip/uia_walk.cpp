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

// Matches a native window to one top-level accessible object of its process, then walks that
// object depth first and collects labelled rectangles. dump_window_elements drives this: it
// gathers candidates from the applications with the window's pid, has choose_window_frame pick one
// with its offset, and hands both to walk_accessible_tree. A Walk carries the results, the keys
// already seen and the stop flag through the recursion, so it serves a single walk. An unreadable
// window or application list is an error, while a window without a matching frame gives an empty
// list.
struct SeenKey {
  std::int64_t left, top, width, height;
  std::string label;
  bool operator==(const SeenKey&) const = default;
};

struct SeenHash {
  std::size_t operator()(const SeenKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.label);
    // Multiplying before each xor makes the order of the fields count, so left 10, top 20 and left
    // 20, top 10 do not simply cancel to one hash. A collision costs only time, since equality
    // compares all five fields.
    for (std::int64_t v : {k.left, k.top, k.width, k.height}) h = h * 1000003u ^ std::hash<std::int64_t>{}(v);
    return h;
  }
};

class Walk {
 public:
  Walk(platform::AccessibilityTree& tree, WalkBounds bounds, const WalkLimits& limits, const WalkDeadline& deadline,
       ExtentsOffset offset)
      : tree_(tree), bounds_(bounds), limits_(limits), deadline_(deadline), offset_(offset) {}

  // A node whose facts could not be read, or that is not shown, is left out
  // with its subtree.
  void node(const AccessibleId& id, const std::optional<platform::AccessibleFacts>& facts, int depth_left) {
    if (full() || out_of_time()) return;
    if (!facts || !shown(*facts)) return;
    // The node is listed before its children, so when the element limit cuts the walk short, the
    // ancestors of whatever was reached are already in the list.
    consider(*facts);
    // A node at depth 0 is still listed but not expanded: a max_depth of 1 gives the root and its
    // direct children.
    if (depth_left <= 0) return;
    auto children = tree_.children(id);
    if (!children) return;
    children->resize(std::min(children->size(), limits_.max_children));
    if (children->empty() || out_of_time()) return;
    // The facts of all siblings are read in one call and matched to the ids by index, so the
    // answer must hold one entry per id in the same order.
    const auto child_facts = tree_.facts_of(*children);
    // Runs once, for the root, because the walk is depth first and the root is the first node to
    // get here. It must come before the recursion, since shown() uses the result for every node
    // below. The root itself was judged with the flag still false, so it has to be showing.
    if (!below_root_) {
      below_root_ = true;
      visible_means_showing_ = only_visible(child_facts);
    }
    // The loop looks only at the stored stop flag; the clock is read when node() is entered for
    // each child.
    for (std::size_t i = 0; i < children->size() && !full() && !stopped_; ++i) {
      node((*children)[i], child_facts[i], depth_left - 1);
    }
  }

  std::vector<AutomationElement> take() { return std::move(elements_); }

 private:
  bool full() const { return elements_.size() >= limits_.max_elements; }

  bool shown(const platform::AccessibleFacts& facts) const {
    return facts.showing || (visible_means_showing_ && facts.visible);
  }

  static bool only_visible(const std::vector<std::optional<platform::AccessibleFacts>>& facts) {
    bool visible = false;
    for (const auto& f : facts) {
      // One showing child settles the question: the application then does mark showing elements,
      // and its merely visible ones stay hidden.
      if (f && f->showing) return false;
      if (f && f->visible) visible = true;
    }
    return visible;
  }

  bool out_of_time() {
    // Once the deadline has passed the flag stays set, so every level of the recursion unwinds
    // without asking the clock again.
    if (!stopped_ && deadline_.passed()) stopped_ = true;
    return stopped_;
  }

  void consider(const platform::AccessibleFacts& facts) {
    WindowBounds r = facts.extents;
    r.x += offset_.dx;
    r.y += offset_.dy;
    if (r.width < limits_.min_size || r.height < limits_.min_size) return;
    const std::int64_t right = r.x + r.width, bottom = r.y + r.height;
    // The comparisons are strict, so an element that starts at x 100 is outside bounds whose right
    // edge is 100. An element partly inside is kept with its full rectangle, not clipped.
    if (!(r.x < bounds_.right && bounds_.left < right && r.y < bounds_.bottom && bounds_.top < bottom)) return;
    // The key holds the label after cutting, so labels that differ only in the part cut off count
    // as one. Different labels on the same rectangle are both listed.
    SeenKey key{r.x, r.y, r.width, r.height, cut_label(control_type_label(facts.role))};
    if (!seen_.insert(key).second) return;
    elements_.push_back({key.label, r.x, r.y, r.width, r.height});
  }

  platform::AccessibilityTree& tree_;
  WalkBounds bounds_;
  // Limits and deadline are held by reference and must outlive the walk.
  const WalkLimits& limits_;
  const WalkDeadline& deadline_;
  ExtentsOffset offset_;
  std::vector<AutomationElement> elements_;
  std::unordered_set<SeenKey, SeenHash> seen_;
  bool stopped_ = false;
  bool below_root_ = false;
  bool visible_means_showing_ = false;
};

bool overlaps(const WindowBounds& a, const WindowBounds& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Twice the distance of the centres (so it stays whole) plus the difference
// of the sizes: a frame centred in a slightly larger window is nearer to it
// than one in its corner.
std::int64_t distance(const WindowBounds& a, const WindowBounds& b) {
  // For a 100 by 100 window at 0,0, an 80 by 80 frame at 10,10 scores 0 + 0 + 20 + 20 = 40, and
  // the same frame at 0,0 scores 20 + 20 + 20 + 20 = 80.
  return std::llabs(2 * a.x + a.width - 2 * b.x - b.width) + std::llabs(2 * a.y + a.height - 2 * b.y - b.height) +
         std::llabs(a.width - b.width) + std::llabs(a.height - b.height);
}

WindowBounds inside_shadow(const platform::WindowIdentity& window) {
  const auto& c = window.client;
  const auto& s = window.client_shadow;
  return {c.x + s.left, c.y + s.top, c.width - s.left - s.right, c.height - s.top - s.bottom};
}

WindowBounds moved(WindowBounds r, ExtentsOffset offset) {
  r.x += offset.dx;
  r.y += offset.dy;
  return r;
}

// The offset that places extents answered in pixels of the application's own
// window: centred in the area it draws in, which some leave margins around
// for resizing (GTK 4 without a compositing manager).
ExtentsOffset window_relative_offset(const WindowBounds& extents, const WindowBounds& inner) {
  // With an inner area of 800 by 600 at 50,40 and extents of 780 by 560, the offset is 60,60.
  // Extents larger than the area would give a negative margin; the zero keeps them at its top left
  // corner instead.
  return {inner.x + std::max<std::int64_t>(0, (inner.width - extents.width) / 2),
          inner.y + std::max<std::int64_t>(0, (inner.height - extents.height) / 2)};
}

std::vector<FrameCandidate> frames_of(platform::AccessibilityTree& tree, const platform::AccessibleApp& app) {
  std::vector<FrameCandidate> out;
  auto tops = tree.children(app.root);
  if (!tops) return out;
  for (const auto& id : *tops) {
    auto facts = tree.facts(id);
    if (!facts) continue;
    // A name that cannot be read becomes empty and the candidate stays; it can only lose a tie
    // decided by the title.
    out.push_back({id, *facts, tree.name(id).value_or("")});
  }
  return out;
}

}  // namespace

WalkDeadline deadline_after(std::chrono::milliseconds budget, WalkClock now) {
  // The clock is read before it is moved into the result; afterwards now may be empty and calling
  // it would throw.
  const auto start = now();
  return {std::move(now), start + budget};
}

std::vector<AutomationElement> walk_accessible_tree(platform::AccessibilityTree& tree, const AccessibleId& root,
                                                    WalkBounds bounds, const WalkLimits& limits,
                                                    const WalkDeadline& deadline, ExtentsOffset offset) {
  Walk walk(tree, bounds, limits, deadline, offset);
  if (!deadline.passed()) walk.node(root, tree.facts(root), limits.max_depth);
  return walk.take();
}

std::optional<FrameChoice> choose_window_frame(const std::vector<FrameCandidate>& candidates,
                                               const platform::WindowIdentity& window) {
  const WindowBounds inner = inside_shadow(window);
  using Rank = std::tuple<std::int64_t, bool, bool, int>;
  std::optional<std::pair<Rank, FrameChoice>> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    const ExtentsOffset readings[] = {{}, window_relative_offset(c.facts.extents, inner)};
    for (int reading = 0; reading < 2; ++reading) {
      const WindowBounds placed = moved(c.facts.extents, readings[reading]);
      if (!overlaps(placed, window.frame)) continue;
      // Tuples compare from left to right and false sorts before true, so the two flags are
      // phrased as drawbacks: a different title and not showing. They matter only at equal
      // distance.
      const Rank rank{std::min({distance(placed, window.frame), distance(placed, window.client), distance(placed, inner)}),
                      c.name != window.title, !c.facts.showing, reading};
      // Strictly less, so the earlier candidate keeps its place on a full tie.
      if (!best || rank < best->first) best = {rank, {i, readings[reading]}};
    }
  }
  if (!best) return std::nullopt;
  return best->second;
}

std::expected<std::vector<AutomationElement>, DumpFailure> dump_window_elements(
    platform::AccessibilityTree& tree, platform::WindowHandle window, const WalkLimits& limits,
    const WalkDeadline& deadline, std::int64_t own_pid) {
  auto identity = tree.window_identity(window);
  if (!identity) return std::unexpected(DumpFailure{DumpFailureKind::WindowUnreadable, identity.error().message});
  // Only the window's own process can answer for it. A window that names no
  // process (Tk's do not) has no elements: any other application's frame
  // that happens to lie over it would offer a stranger's panes.
  if (!identity->pid || *identity->pid == own_pid) return std::vector<AutomationElement>{};
  auto apps = tree.applications();
  if (!apps) return std::unexpected(DumpFailure{DumpFailureKind::BusUnavailable, apps.error().message});
  std::vector<FrameCandidate> candidates;
  for (const auto& app : *apps) {
    // One process may appear as several applications on the bus; the top-level objects of all of
    // them compete.
    if (app.pid != identity->pid) continue;
    auto frames = frames_of(tree, app);
    candidates.insert(candidates.end(), frames.begin(), frames.end());
  }
  auto chosen = choose_window_frame(candidates, *identity);
  if (!chosen) return std::vector<AutomationElement>{};
  const auto& f = identity->frame;
  return walk_accessible_tree(tree, candidates[chosen->index].id, {f.x, f.y, f.x + f.width, f.y + f.height}, limits,
                              deadline, chosen->offset);
}

}  // namespace tarvio::snip
