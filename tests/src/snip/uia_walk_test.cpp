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
  platform::WindowIdentity window{42, {100, 100, 300, 200}, {105, 125, 290, 170}, "Notes", {}};
  auto candidate = [](WindowBounds e, std::string name, bool showing = true) {
    return FrameCandidate{{":1.1", "/" + name}, {showing, e, 23, showing}, name};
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
  for (const auto& c : cases) {
    auto choice = choose_window_frame(c.candidates, window);
    EXPECT_EQ(choice ? std::optional(choice->index) : std::nullopt, c.chosen) << c.what;
    if (choice) {
      EXPECT_EQ(choice->offset, ExtentsOffset{}) << c.what << ": screen pixels are taken as they are";
    }
  }
}

// Applications that answer pixels of their own window (GTK 4: its frame
// always at 0, 0) are placed in the window; those that answer screen pixels
// stay where they are, also near the screen's corner.
TEST(WindowMatch, ExtentsInPixelsOfTheWindowArePlacedInIt) {
  auto frame_at = [](WindowBounds e) { return std::vector{FrameCandidate{{":1.1", "/f"}, {true, e, 23, true}, "Calc"}}; };
  auto identity = [](WindowBounds frame, WindowBounds client, platform::Margins shadow = {}) {
    return platform::WindowIdentity{7, frame, client, "Calc", shadow};
  };
  struct Case {
    const char* what;
    WindowBounds extents;
    platform::WindowIdentity window;
    ExtentsOffset offset;
  };
  const Case cases[] = {
      {"window pixels, resize margins around the drawing", {0, 0, 350, 491},
       identity({300, 150, 360, 501}, {300, 150, 360, 501}), {305, 155}},
      {"window pixels, a window in the screen's corner", {0, 0, 350, 491},
       identity({0, 0, 360, 501}, {0, 0, 360, 501}), {5, 5}},
      {"window pixels, inside the application's shadow", {0, 0, 350, 491},
       identity({290, 140, 372, 513}, {290, 140, 372, 513}, {10, 12, 6, 16}), {300, 146}},
      {"window pixels, framed by the window manager", {0, 0, 350, 491},
       identity({299, 128, 352, 519}, {300, 150, 350, 491}), {300, 150}},
      {"screen pixels", {701, 422, 380, 200}, identity({700, 400, 382, 227}, {701, 422, 380, 200}), {}},
      {"screen pixels, a frame in the screen's corner", {0, 0, 422, 247}, identity({0, 0, 422, 247}, {1, 22, 420, 220}), {}},
      {"screen pixels, no frame", {0, 0, 380, 200}, identity({0, 0, 380, 200}, {0, 0, 380, 200}), {}},
  };
  for (const auto& c : cases) {
    auto choice = choose_window_frame(frame_at(c.extents), c.window);
    ASSERT_TRUE(choice) << c.what;
    EXPECT_EQ(choice->offset, c.offset) << c.what;
  }
}

TEST(WindowDump, TheWindowsProcessIsAskedAndOurOwnNever) {
  platform::fake::FakeAccessibilityTree tree;
  const WindowBounds frame{100, 100, 300, 200};
  tree.set_window(7, {42, frame, frame, "Notes", {}});
  tree.set_window(8, {std::nullopt, frame, frame, "Notes", {}});
  auto ours = tree.add_app(1);  // this process: its windows are never asked for
  tree.add(tree.add(ours, AccessibleRole::Frame, frame), AccessibleRole::PushButton, {110, 110, 10, 10});
  auto other = tree.add_app(42);
  tree.add(tree.add(other, AccessibleRole::Frame, frame), AccessibleRole::Entry, {120, 120, 10, 10});
  const WalkDeadline forever{[] { return Clock::time_point{}; }, Clock::time_point::max()};
  const std::vector<AutomationElement> expected = {{"ControlType.Window", 100, 100, 300, 200},
                                                   {"ControlType.Edit", 120, 120, 10, 10}};
  EXPECT_EQ(dump_window_elements(tree, 7, {}, forever, 1), expected);
  // A window that names no process lies where the other application's frame
  // is, yet none of its elements is offered for it; nor for our own window.
  EXPECT_EQ(dump_window_elements(tree, 8, {}, forever, 1), std::vector<AutomationElement>{}) << "no pid";
  tree.set_window(10, {1, frame, frame, "Notes", {}});
  EXPECT_EQ(dump_window_elements(tree, 10, {}, forever, 1), std::vector<AutomationElement>{}) << "our own window";
  auto gone = dump_window_elements(tree, 9, {}, forever, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, DumpFailureKind::WindowUnreadable);
  tree.set_bus_missing(true);
  auto no_bus = dump_window_elements(tree, 7, {}, forever, 1);
  ASSERT_FALSE(no_bus);
  EXPECT_EQ(no_bus.error().kind, DumpFailureKind::BusUnavailable);
}

// As GTK 4 answers: extents in pixels of its own window, and no object but
// the window marked showing. The window sits at 300, 150 with 5-pixel resize
// margins around what it draws.
TEST(WindowDump, AWindowThatAnswersItsOwnPixelsIsPlacedAndWalkedByVisibility) {
  platform::fake::FakeAccessibilityTree tree;
  tree.set_window(7, {42, {300, 150, 360, 501}, {300, 150, 360, 501}, "Calculator", {}});
  auto app = tree.add_app(42);
  auto frame = tree.add(app, AccessibleRole::Frame, {0, 0, 350, 491}, true, "Calculator");
  auto pane = tree.add(frame, AccessibleRole::Panel, {0, 231, 350, 260});
  auto seven = tree.add(pane, AccessibleRole::PushButton, {16, 293, 54, 40});
  auto hidden = tree.add(pane, AccessibleRole::PushButton, {82, 293, 54, 40});
  for (auto id : {pane, seven}) tree.set_states(id, false, true);
  tree.set_states(hidden, false, false);
  const WalkDeadline forever{[] { return Clock::time_point{}; }, Clock::time_point::max()};
  const std::vector<AutomationElement> expected = {{"ControlType.Window", 305, 155, 350, 491},
                                                   {"ControlType.Pane", 305, 386, 350, 260},
                                                   {"ControlType.Button", 321, 448, 54, 40}};
  EXPECT_EQ(dump_window_elements(tree, 7, {}, forever, 1), expected);

  // Where the application marks its objects showing, "visible" alone is
  // not enough: a page of a stack that is not shown stays out.
  tree.set_states(pane, true, true);
  tree.set_states(seven, false, true);
  const std::vector<AutomationElement> shown = {{"ControlType.Window", 305, 155, 350, 491},
                                                {"ControlType.Pane", 305, 386, 350, 260}};
  EXPECT_EQ(dump_window_elements(tree, 7, {}, forever, 1), shown);
}

}  // namespace
}  // namespace tarvio::snip
