// SPDX-License-Identifier: MIT
#include "snip/uia_walk.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/fake/accessibility_tree_fake.hpp"
#include "snip/uia_control_types.hpp"

namespace tarvio::snip {
namespace {

using platform::AccessibleRole;
using platform::WindowBounds;
using Clock = std::chrono::steady_clock;

struct ManualClock {
  Clock::time_point at{};
  WalkClock fn() {
    return [this] { return at; };
  }
};

TEST(ControlTypes, ThirtyNineNamesInTheirOrderAndEachRoleInOneRow) {
  const auto table = control_type_table();
  ASSERT_EQ(table.size(), 39u);
  EXPECT_EQ(table.front().name, "Button");
  EXPECT_EQ(table[4].name, "Edit");
  EXPECT_EQ(table[33].name, "Pane");
  EXPECT_EQ(table.back().name, "Separator");
  std::set<AccessibleRole> seen;
  for (const auto& row : table) {
    for (auto role : row.roles) EXPECT_TRUE(seen.insert(role).second) << row.name;
  }
  const std::pair<std::uint32_t, const char*> cases[] = {
      {43, "ControlType.Button"},  {62, "ControlType.Button"}, {61, "ControlType.Edit"},
      {79, "ControlType.Edit"},    {23, "ControlType.Window"}, {39, "ControlType.Pane"},
      {91, "ControlType.TreeItem"}, {67, "ControlType.Unknown"}, {75, "ControlType.Unknown"},
      {0, "ControlType.Unknown"},  {50040, "ControlType.Unknown"}};
  for (auto [role, label] : cases) EXPECT_EQ(control_type_label(role), label) << role;
}

// A window frame at (0, 0, 400, 300) in an application of process 42.
struct WalkFixture : ::testing::Test {
  platform::fake::FakeAccessibilityTree tree;
  platform::AccessibleId app = tree.add_app(42);
  platform::AccessibleId frame = tree.add(app, AccessibleRole::Frame, {0, 0, 400, 300}, true, "Notes");
  ManualClock clock;
  WalkLimits limits;

  std::vector<AutomationElement> walk(WalkDeadline deadline) {
    return walk_accessible_tree(tree, frame, {0, 0, 400, 300}, limits, deadline);
  }
  std::vector<AutomationElement> walk() { return walk({clock.fn(), clock.at + std::chrono::hours(1)}); }
};

TEST_F(WalkFixture, ListsShowingElementsOnceAndWalksBelowSmallOnes) {
  auto strip = tree.add(frame, AccessibleRole::Panel, {10, 10, 3, 100});  // too thin, children still walked
  tree.add(strip, AccessibleRole::PushButton, {10, 20, 80, 30});
  tree.add(strip, AccessibleRole::PushButton, {10, 20, 80, 30});  // same rectangle and label: once
  tree.add(strip, AccessibleRole::ToggleButton, {10, 20, 80, 30}, true);  // also a Button: once
  tree.add(strip, AccessibleRole::Label, {10, 20, 80, 30});  // same rectangle, other label: kept
  auto hidden = tree.add(frame, AccessibleRole::Panel, {0, 100, 200, 100}, false);
  tree.add(hidden, AccessibleRole::PushButton, {5, 105, 50, 20});  // under an offscreen parent
  auto broken = tree.add(frame, AccessibleRole::List, {0, 200, 100, 50});
  tree.fail_facts(broken);
  tree.add(broken, AccessibleRole::ListItem, {0, 200, 100, 20});  // its subtree is left out
  tree.add(frame, AccessibleRole::Canvas, {500, 500, 40, 40});  // outside the window
  tree.add(frame, AccessibleRole::Panel, {-50, -50, 51, 51});   // overlaps by one pixel
  tree.add(frame, 200u, {300, 10, 20, 20});                      // a role no row lists
  const std::vector<AutomationElement> expected = {
      {"ControlType.Window", 0, 0, 400, 300},  {"ControlType.Button", 10, 20, 80, 30},
      {"ControlType.Text", 10, 20, 80, 30},    {"ControlType.Pane", -50, -50, 51, 51},
      {"ControlType.Unknown", 300, 10, 20, 20}};
  EXPECT_EQ(walk(), expected);
}

TEST_F(WalkFixture, DepthElementsAndChildrenAreLimited) {
  // A chain five deep, and a row of ten children under the frame.
  auto parent = frame;
  for (int level = 1; level <= 5; ++level) parent = tree.add(parent, AccessibleRole::Panel, {level, level, 100, 100});
  for (int i = 0; i < 10; ++i) tree.add(frame, AccessibleRole::PushButton, {200 + i, 0, 10, 10});
  limits.max_depth = 3;
  EXPECT_EQ(walk().size(), 1u + 3u + 10u);
  limits = {};
  limits.max_children = 2;  // the chain and the first button
  EXPECT_EQ(walk().size(), 1u + 5u + 1u);
  limits = {};
  limits.max_elements = 4;
  const auto capped = walk();
  ASSERT_EQ(capped.size(), 4u);
  EXPECT_EQ(capped.back(), (AutomationElement{"ControlType.Pane", 3, 3, 100, 100}));
  limits = {};
  limits.min_size = 11;
  EXPECT_EQ(walk().size(), 1u + 5u);
}

TEST_F(WalkFixture, TheBudgetEndsTheWalkWithWhatWasFound) {
  for (int i = 0; i < 10; ++i) tree.add(frame, AccessibleRole::PushButton, {i * 20, 0, 10, 10});
  int reads = 0;
  tree.on_read([&] {
    // The frame's facts and children, the ten buttons' facts, then the first
    // button's children: the bus turns slow there.
    if (++reads == 13) clock.at += std::chrono::milliseconds(500);
  });
  const auto found = walk(deadline_after(std::chrono::milliseconds(400), clock.fn()));
  EXPECT_EQ(found.size(), 2u);  // the frame and the first button
}

TEST_F(WalkFixture, AFailedChildListKeepsTheParent) {
  tree.add(frame, AccessibleRole::PushButton, {10, 10, 20, 20});
  tree.fail_children(frame);
  EXPECT_EQ(walk().size(), 1u);
}

TEST(WindowMatch, ExtentsDecideAndTheTitleBreaksTies) {
  platform::WindowIdentity window{42, {100, 100, 300, 200}, {105, 125, 290, 170}, "Notes"};
  auto candidate = [](WindowBounds e, std::string name, bool showing = true) {
    return FrameCandidate{{":1.1", "/" + name}, {showing, e, 23}, name};
  };
  struct Case {
    const char* what;
    std::vector<FrameCandidate> candidates;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {"the frame rectangle", {candidate({0, 0, 50, 50}, "a"), candidate({100, 100, 300, 200}, "b")}, 1},
      {"the client rectangle", {candidate({105, 125, 290, 170}, "a"), candidate({90, 90, 300, 200}, "b")}, 0},
      {"nearest", {candidate({110, 100, 300, 200}, "a"), candidate({101, 100, 300, 200}, "b")}, 1},
      {"title on a tie", {candidate({100, 100, 300, 200}, "Other"), candidate({100, 100, 300, 200}, "Notes")}, 1},
      {"showing on a tie",
       {candidate({100, 100, 300, 200}, "Notes", false), candidate({100, 100, 300, 200}, "Notes")},
       1},
      {"must overlap the window", {candidate({900, 900, 300, 200}, "Notes")}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_window_frame(c.candidates, window), c.chosen) << c.what;
}

TEST(WindowDump, TheWindowsProcessIsAskedAndOurOwnNever) {
  platform::fake::FakeAccessibilityTree tree;
  const WindowBounds frame{100, 100, 300, 200};
  tree.set_window(7, {42, frame, frame, "Notes"});
  tree.set_window(8, {std::nullopt, frame, frame, "Notes"});
  auto ours = tree.add_app(1);  // this process: its windows are never asked for
  tree.add(tree.add(ours, AccessibleRole::Frame, frame), AccessibleRole::PushButton, {110, 110, 10, 10});
  auto other = tree.add_app(42);
  tree.add(tree.add(other, AccessibleRole::Frame, frame), AccessibleRole::Entry, {120, 120, 10, 10});
  const WalkDeadline forever{[] { return Clock::time_point{}; }, Clock::time_point::max()};
  const std::vector<AutomationElement> expected = {{"ControlType.Window", 100, 100, 300, 200},
                                                   {"ControlType.Edit", 120, 120, 10, 10}};
  EXPECT_EQ(dump_window_elements(tree, 7, {}, forever, 1), expected);
  EXPECT_EQ(dump_window_elements(tree, 8, {}, forever, 1), expected) << "no pid: every other application";
  auto gone = dump_window_elements(tree, 9, {}, forever, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, DumpFailureKind::WindowUnreadable);
  tree.set_bus_missing(true);
  auto no_bus = dump_window_elements(tree, 7, {}, forever, 1);
  ASSERT_FALSE(no_bus);
  EXPECT_EQ(no_bus.error().kind, DumpFailureKind::BusUnavailable);
}

}  // namespace
}  // namespace tarvio::snip
