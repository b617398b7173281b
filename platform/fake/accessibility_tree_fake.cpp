// SPDX-License-Identifier: MIT
#include "platform/fake/accessibility_tree_fake.hpp"

#include <utility>

#include <fmt/format.h>

namespace platform {
namespace fake {

// Serves an accessibility tree from memory, so that tests can shape nodes, windows and failures.
// Tests fill the one shared tree from accessibility(), and create_accessibility_tree hands the
// code under test a stateless view that forwards to it. Each read first calls touched, which
// copies the hook under the lock and runs it after release, so a hook may itself change the tree.
// The read then takes the lock and sees that change.
void FakeAccessibilityTree::touched() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook();
}

Result<WindowIdentity> FakeAccessibilityTree::window_identity(WindowHandle window) {
  touched();
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  if (found == windows_.end()) return fail(ErrorCode::NotFound, fmt::format("no window {}", window));
  return found->second;
}

Result<std::vector<AccessibleApp>> FakeAccessibilityTree::applications() {
  touched();
  std::lock_guard lock(mutex_);
  // Only this call reports the missing bus; reads of single nodes and windows still answer.
  if (bus_missing_) return fail(ErrorCode::Unavailable, "no accessibility bus");
  return apps_;
}

std::optional<std::vector<AccessibleId>> FakeAccessibilityTree::children(const AccessibleId& node) {
  touched();
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(key(node));
  // An unknown node and one marked by fail_children look the same to the caller. The mark leaves
  // facts and name working.
  if (found == nodes_.end() || failing_children_.contains(key(node))) return std::nullopt;
  return found->second.children;
}

std::optional<AccessibleFacts> FakeAccessibilityTree::facts(const AccessibleId& node) {
  touched();
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(key(node));
  if (found == nodes_.end() || failing_facts_.contains(key(node))) return std::nullopt;
  return found->second.facts;
}

std::optional<std::string> FakeAccessibilityTree::name(const AccessibleId& node) {
  touched();
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(key(node));
  if (found == nodes_.end()) return std::nullopt;
  return found->second.name;
}

AccessibleId FakeAccessibilityTree::add_app(std::optional<std::int64_t> pid) {
  std::lock_guard lock(mutex_);
  // The bus name comes from the number of apps so far: the first gets :1.1, the second :1.2.
  AccessibleId root{fmt::format(":1.{}", apps_.size() + 1), "/org/a11y/atspi/accessible/root"};
  Node node;
  node.facts.role = static_cast<std::uint32_t>(AccessibleRole::Application);
  nodes_[key(root)] = std::move(node);
  apps_.push_back({root, pid});
  return root;
}

AccessibleId FakeAccessibilityTree::add(const AccessibleId& parent, std::uint32_t role, WindowBounds extents,
                                        bool showing, std::string name) {
  std::lock_guard lock(mutex_);
  // The child lives on its parent's bus, and the counter is shared by all apps, so paths do not
  // repeat until reset.
  AccessibleId id{parent.bus, fmt::format("/n{}", ++next_)};
  // The one flag fills both the showing and the visible state; set_states can set them apart.
  nodes_[key(id)] = Node{{showing, extents, role, showing}, std::move(name), {}};
  // An unknown parent is not an error: the lookup creates an empty node for it.
  nodes_[key(parent)].children.push_back(id);
  return id;
}

AccessibleId FakeAccessibilityTree::add(const AccessibleId& parent, AccessibleRole role, WindowBounds extents,
                                        bool showing, std::string name) {
  // Takes no lock here, because the overload it calls does.
  return add(parent, static_cast<std::uint32_t>(role), extents, showing, std::move(name));
}

void FakeAccessibilityTree::link(const AccessibleId& parent, const AccessibleId& child) {
  std::lock_guard lock(mutex_);
  // Adds only the reference. The child need not exist, and it may already hang under another
  // parent, which lets a test build shared nodes or loops.
  nodes_[key(parent)].children.push_back(child);
}

void FakeAccessibilityTree::set_states(const AccessibleId& node, bool showing, bool visible) {
  std::lock_guard lock(mutex_);
  auto& facts = nodes_[key(node)].facts;
  facts.showing = showing;
  facts.visible = visible;
}

void FakeAccessibilityTree::set_window(WindowHandle window, WindowIdentity identity) {
  std::lock_guard lock(mutex_);
  windows_[window] = std::move(identity);
}

void FakeAccessibilityTree::fail_facts(const AccessibleId& node) {
  std::lock_guard lock(mutex_);
  failing_facts_.insert(key(node));
}

void FakeAccessibilityTree::fail_children(const AccessibleId& node) {
  std::lock_guard lock(mutex_);
  failing_children_.insert(key(node));
}

void FakeAccessibilityTree::set_bus_missing(bool missing) {
  std::lock_guard lock(mutex_);
  bus_missing_ = missing;
}

void FakeAccessibilityTree::on_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Also drops the hook and restarts the numbering, so an id kept from before may name a different
// node afterwards.
void FakeAccessibilityTree::reset() {
  std::lock_guard lock(mutex_);
  nodes_.clear();
  apps_.clear();
  windows_.clear();
  failing_facts_.clear();
  failing_children_.clear();
  hook_ = nullptr;
  bus_missing_ = false;
  next_ = 0;
}

FakeAccessibilityTree& accessibility() {
  // Allocated once and never deleted, so no destructor runs at exit while other static objects or
  // threads may still use the tree.
  static auto* tree = new FakeAccessibilityTree();
  return *tree;
}

namespace {

// What create_accessibility_tree() hands out: a view of the shared tree, so
// code under test may create and drop trees as the real build does.
class SharedTreeView final : public AccessibilityTree {
 public:
  Result<WindowIdentity> window_identity(WindowHandle window) override {
    return accessibility().window_identity(window);
  }
  Result<std::vector<AccessibleApp>> applications() override { return accessibility().applications(); }
  std::optional<std::vector<AccessibleId>> children(const AccessibleId& node) override {
    return accessibility().children(node);
  }
  std::optional<AccessibleFacts> facts(const AccessibleId& node) override { return accessibility().facts(node); }
  std::optional<std::string> name(const AccessibleId& node) override { return accessibility().name(node); }
};

}  // namespace
}  // namespace fake

// Views hold nothing of their own; changes made through accessibility() show in those already
// handed out.
std::unique_ptr<AccessibilityTree> create_accessibility_tree() {
  return std::make_unique<fake::SharedTreeView>();
}

}  // namespace platform
