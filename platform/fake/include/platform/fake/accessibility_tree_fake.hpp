// SPDX-License-Identifier: MIT
#pragma once
// An in-memory accessibility tree. create_accessibility_tree() of the test
// build hands out views of the one process-wide tree below; tests build it and
// call reset() between cases.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility_tree.hpp"

namespace platform::fake {

class FakeAccessibilityTree final : public AccessibilityTree {
 public:
  Result<WindowIdentity> window_identity(WindowHandle window) override;
  Result<std::vector<AccessibleApp>> applications() override;
  std::optional<std::vector<AccessibleId>> children(const AccessibleId& node) override;
  std::optional<AccessibleFacts> facts(const AccessibleId& node) override;
  std::optional<std::string> name(const AccessibleId& node) override;

  // Builders. Ids are ":1.<app>" and "/n<count>"; children keep their order.
  // An object added showing is visible too.
  AccessibleId add_app(std::optional<std::int64_t> pid);
  AccessibleId add(const AccessibleId& parent, std::uint32_t role, WindowBounds extents, bool showing = true,
                   std::string name = {});
  AccessibleId add(const AccessibleId& parent, AccessibleRole role, WindowBounds extents, bool showing = true,
                   std::string name = {});
  // Makes an existing object a child of another one too (shared subtrees).
  void link(const AccessibleId& parent, const AccessibleId& child);
  void set_states(const AccessibleId& node, bool showing, bool visible);
  void set_window(WindowHandle window, WindowIdentity identity);
  void fail_facts(const AccessibleId& node);
  void fail_children(const AccessibleId& node);
  void set_bus_missing(bool missing);
  // Runs before every read (tests advance a manual clock or count calls).
  void on_read(std::function<void()> hook);
  void reset();

 private:
  struct Node {
    AccessibleFacts facts;
    std::string name;
    std::vector<AccessibleId> children;
  };
  std::string key(const AccessibleId& id) const { return id.bus + id.path; }
  void touched();

  std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<AccessibleApp> apps_;
  std::map<WindowHandle, WindowIdentity> windows_;
  std::set<std::string> failing_facts_;
  std::set<std::string> failing_children_;
  std::function<void()> hook_;
  bool bus_missing_ = false;
  int next_ = 0;
};

FakeAccessibilityTree& accessibility();

}  // namespace platform::fake
