// SPDX-License-Identifier: MIT
#include "snip/uia_elements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake/accessibility_tree_fake.hpp"
#include "platform/fake/fake_app.hpp"
#include "core/commands.hpp"
#include "snip/uia_command.hpp"
#include "snip/uia_in_process.hpp"
#include "snip/uia_tree_items.hpp"
#include "snip/snip_commands.hpp"
#include "test_support/process_log.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::snip {
namespace {

using nlohmann::json;

// Checks how a point on a frozen display becomes a list of UI elements. A page point is shifted
// into desktop coordinates and given to an in-process lookup or a helper, and the rectangles found
// are clipped to the display and shifted back. The fixture feeds both back ends canned answers and
// records their calls, so the tests can prove who was asked as well as what came out. Session
// state and environment variables steer the path, so both are set before a lookup runs. Further
// tests cover the command's argument parsing, the accessibility tree walk and the merging of tree
// items.
FrozenScreen screen(std::int64_t id, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  FrozenScreen s;
  s.displayId = id;
  s.x = x;
  s.y = y;
  s.physicalWidth = w;
  s.physicalHeight = h;
  return s;
}

// Two displays side by side; each back end records where it was asked and
// answers what the test gives it.
struct Elements : ::testing::Test {
  GuardedSnipState state;
  test_support::EnvGuard env;
  std::vector<std::pair<std::int64_t, std::int64_t>> in_process_asked, helper_asked;
  // The two defaults are different errors, so a test that sets neither can tell from the reason
  // whose answer came back.
  UiaAnswer in_process_answer = std::unexpected("no-element");
  UiaAnswer helper_answer = std::unexpected("unavailable");
  // The lambdas capture the fixture and read the answers when called, so a test may change an
  // answer or clear a record between lookups without rebuilding this pair.
  ElementBackends backends{[this](std::int64_t x, std::int64_t y) {
                             in_process_asked.emplace_back(x, y);
                             return in_process_answer;
                           },
                           [this](std::int64_t x, std::int64_t y) {
                             helper_asked.emplace_back(x, y);
                             return helper_answer;
                           }};

  // Display 2 starts at desktop x 1920, so its local x is the desktop x minus 1920. The variables
  // are cleared because a value inherited from the shell would pick another back end or the canned
  // element list.
  void SetUp() override {
    state.value.active = true;
    state.value.frozen_screens = {screen(1, 0, 0, 1920, 1080), screen(2, 1920, 0, 1280, 1024)};
    env.unset("TV_UIA_BACKEND");
    env.unset("E2E");
    env.unset("E2E_UIA_ELEMENT");
  }
  UiaAnswer dump(std::int64_t display, std::optional<PagePoint> point) {
    return dump_automation_elements(state, display, point, backends);
  }
};

// Each case breaks one precondition and keeps the others valid, so the shared reason can come only
// from that one. The empty records at the end show that the checks run before a back end is asked.
TEST_F(Elements, InvalidBoundsWithoutSessionPointFiniteCoordinatesOrDisplay) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(dump(1, std::nullopt), std::unexpected("invalid-bounds"));
  EXPECT_EQ(dump(1, PagePoint{nan, 1}), std::unexpected("invalid-bounds"));
  EXPECT_EQ(dump(1, PagePoint{1, inf}), std::unexpected("invalid-bounds"));
  EXPECT_EQ(dump(3, PagePoint{1, 1}), std::unexpected("invalid-bounds"));
  state.value.active = false;
  EXPECT_EQ(dump(1, PagePoint{1, 1}), std::unexpected("invalid-bounds"));
  EXPECT_TRUE(in_process_asked.empty());
  EXPECT_TRUE(helper_asked.empty());
}

TEST_F(Elements, SecondaryDisplayPointsAndElementsAreOffsetAndClipped) {
  // Back ends answer in desktop coordinates. The button spans x 1900 to 1950, and the part from
  // 1920 on becomes local x 0, width 30. The pane starts at 3100 - 1920 = 1180 and is cut at the
  // display's far edges, to 1280 - 1180 = 100 wide and 1024 - 1000 = 24 high. The edit ends at x
  // 150, wholly outside, and is dropped.
  in_process_answer = std::vector<AutomationElement>{{"ControlType.Button", 1900, 10, 50, 20},
                                                     {"ControlType.Pane", 3100, 1000, 500, 500},
                                                     {"ControlType.Edit", 100, 10, 50, 20}};  // on display 1
  EXPECT_EQ(dump(2, PagePoint{5, 5.5}),
            (std::vector<AutomationElement>{{"ControlType.Button", 0, 10, 30, 20}, {"ControlType.Pane", 1180, 1000, 100, 24}}));
  // 5 + 1920 gives 1925, and 5.5 is rounded up to 6 because the back ends take whole pixels.
  EXPECT_EQ(in_process_asked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1925, 6}}));
  in_process_answer = std::vector<AutomationElement>{{"ControlType.Edit", 100, 10, 50, 20}};
  // The walk itself succeeded here, so an empty result after clipping is final and the helper is
  // not tried, unlike a walk that returns an error.
  EXPECT_EQ(dump(2, PagePoint{5, 5}), std::unexpected("no-element")) << "everything clipped away";
  EXPECT_TRUE(helper_asked.empty());
}

TEST_F(Elements, TheHelperAnswersWhenTheWalkFailsOrWhenAskedAlone) {
  process_log::folder();
  helper_answer = std::vector<AutomationElement>{{"ControlType.Edit", 10, 10, 50, 20}};
  in_process_answer = std::unexpected("query-failed");
  // Display 1 starts at 0,0 and holds the whole rectangle, so the helper's answer passes through
  // the shift and the clipping unchanged.
  EXPECT_EQ(dump(1, PagePoint{10, 10}), helper_answer);
  EXPECT_EQ(helper_asked.size(), 1u);
  // The helper's second look is routine: it stays below the program's log
  // level (a failed walk logs its own warning).
  velmora::logging::info("tarvio_app_lib::snip", "after the fallback");
  // The line logged just above is a marker. Waiting for it ensures that a message from the earlier
  // lookup would already be in the text, so its absence means something.
  EXPECT_EQ(process_log::wait_for("after the fallback").find("asking the element helper"), std::string::npos);

  // The value must match as a whole, in upper or lower case. Anything else, such as a longer word
  // or the letters swapped, leaves the in-process walk first.
  const std::pair<const char*, bool> choices[] = {{"ps", true}, {"PS", true}, {"pS", true}, {"pss", false},
                                                  {"p", false},  {"", false},  {"sp", false}};
  for (auto [value, helper_only] : choices) {
    env.set("TV_UIA_BACKEND", value);
    in_process_asked.clear();
    helper_asked.clear();
    // The walk succeeds and the helper fails, so a lookup has a value exactly when the walk was
    // used. In helper-only mode the timeout stands and the walk is not tried as a fallback.
    in_process_answer = std::vector<AutomationElement>{{"ControlType.Button", 10, 10, 50, 20}};
    helper_answer = std::unexpected("timeout");
    auto found = dump(1, PagePoint{10, 10});
    EXPECT_EQ(in_process_asked.empty(), helper_only) << value;
    EXPECT_EQ(helper_asked.empty(), !helper_only) << value;
    EXPECT_EQ(found.has_value(), !helper_only) << value;
  }
}

TEST_F(Elements, ASessionStartWarmsTheBackEndItsLookupsStartWith) {
  using Asked = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // The walk still answers with its default error here, which would send an ordinary lookup on to
  // the helper. The point is passed on unchanged, already in desktop coordinates.
  warm_element_lookup(100, 200, backends);
  EXPECT_EQ(in_process_asked, (Asked{{100, 200}}));
  EXPECT_TRUE(helper_asked.empty()) << "a failed warm-up lookup does not go on to the helper";
  in_process_asked.clear();
  env.set("TV_UIA_BACKEND", "ps");
  warm_element_lookup(100, 200, backends);
  EXPECT_TRUE(in_process_asked.empty());
  EXPECT_EQ(helper_asked, (Asked{{100, 200}}));
  helper_asked.clear();
  env.set("E2E", "1");
  env.set("E2E_UIA_ELEMENT", "[]");
  warm_element_lookup(100, 200, backends);
  EXPECT_TRUE(in_process_asked.empty() && helper_asked.empty()) << "the fixture replaces the back ends";
}

TEST_F(Elements, TheTestFixtureReplacesBothBackEndsInTestModeOnly) {
  env.set("E2E_UIA_ELEMENT", R"([{"x": 1, "y": 2, "width": 50, "height": 20}])");
  EXPECT_EQ(dump(1, PagePoint{1, 1}), std::unexpected("unavailable")) << "E2E unset: the back ends answer";
  env.set("E2E", "1");
  in_process_asked.clear();
  // Fixture rectangles are local to the display: x stays 1 on display 2, with no shift by 1920. An
  // entry without a displayId counts for whichever display is asked.
  EXPECT_EQ(dump(2, PagePoint{1, 1}), (std::vector<AutomationElement>{{"", 1, 2, 50, 20}}));
  env.set("E2E_UIA_ELEMENT", "");
  EXPECT_EQ(dump(2, PagePoint{1, 1}), std::vector<AutomationElement>{}) << "set but not a list: nothing, and ok";
  EXPECT_TRUE(in_process_asked.empty());

  // Five characters over the limit, so the last case shows the label cut to 120.
  const std::string long_label(125, 'x');
  // Numbers are rounded before the size test, halves away from zero: 7.5 becomes 8 and is kept
  // while a plain 7 is dropped, and -2.5 becomes -3. Entries that are not objects are skipped one
  // by one, but an object with a missing or non-numeric coordinate or size empties the whole list.
  // A controlType that is not a string does not.
  const std::pair<std::string, std::vector<AutomationElement>> cases[] = {
      {"not json", {}},
      {R"({"x": 1})", {}},
      {R"([{"x": 1, "y": 2, "width": 7, "height": 20}, {"x": 3, "y": 4, "width": 8, "height": 8}])",
       {{"", 3, 4, 8, 8}}},
      {R"([{"x": 1, "y": 2, "width": 50, "height": 20}, {"x": 1, "width": 50, "height": 20}])", {}},
      {R"([{"x": 1, "y": 2, "width": 50, "height": 20}, {}])", {}},
      {R"([{"x": 1, "y": 2, "width": 50, "height": "20"}])", {}},
      {R"([7, "a", {"x": 1.5, "y": -2.5, "width": 7.5, "height": 20, "controlType": "ControlType.Button"}])",
       {{"ControlType.Button", 2, -3, 8, 20}}},
      {R"([{"x": 1, "y": 2, "width": 50, "height": 20, "displayId": 2, "controlType": 5},
           {"x": 3, "y": 4, "width": 50, "height": 20, "displayId": 1}])",
       {{"", 3, 4, 50, 20}}},
      {R"([{"x": 0, "y": 0, "width": 9, "height": 9, "controlType": ")" + long_label + R"("}])",
       {{std::string(120, 'x'), 0, 0, 9, 9}}},
  };
  // Display 1 is asked for, so the entry marked displayId 2 is filtered out while the ones without
  // an id remain.
  for (const auto& [text, expected] : cases) EXPECT_EQ(fixture_elements(text, 1), expected) << text;
}

TEST_F(Elements, TheCommandAnswersElementsOrAReasonAndReportsFailures) {
  test_support::TempDir dir;
  env.set("E2E_REPORT", (dir / "report.jsonl").string());
  in_process_answer = std::vector<AutomationElement>{{"ControlType.Button", 1930, 10, 50, 20}};
  // Comparing serialized text also fixes the order of the keys. Local x is 1930 - 1920 = 10.
  EXPECT_EQ(list_automation_elements(state, 2, PagePoint{10, 10}, backends).dump(),
            R"({"elements":[{"controlType":"ControlType.Button","rect":{"x":10,"y":10,"width":50,"height":20}}],"ok":true})");
  EXPECT_EQ(list_automation_elements(state, 2, std::nullopt, backends).dump(),
            R"({"ok":false,"reason":"invalid-bounds"})");
  // An exception from a back end must not escape the command. It turns into its own reason, not
  // the helper's "unavailable".
  backends.in_process = [](std::int64_t, std::int64_t) -> UiaAnswer { throw std::runtime_error("walk broke"); };
  EXPECT_EQ(list_automation_elements(state, 1, PagePoint{10, 10}, backends).dump(),
            R"({"ok":false,"reason":"thread-error"})");
  const auto report = test_support::read_file(dir / "report.jsonl");
  EXPECT_NE(report.find(R"("displayId":2,"event":"automation-element-fallback","reason":"invalid-bounds")"),
            std::string::npos);
  EXPECT_NE(report.find(R"("displayId":1,"event":"automation-element-fallback","reason":"thread-error")"),
            std::string::npos);
  // Only the failures are expected in the report, and those lines carry no "ok" field.
  EXPECT_EQ(report.find("\"ok\""), std::string::npos);
}

TEST(ElementCommand, ArgumentForms) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  // The managed state has no active session, so a point that parses still ends in
  // "invalid-bounds". That reply is a value, whereas a point that does not parse gives an error,
  // which is how the cases below tell the two apart.
  app.states().manage(std::make_shared<SnipStateHolder>());
  // A parsed JSON object holds each key once, so repeated fields can't be seen in the point
  // itself. Their paths are passed to the call separately.
  auto run = [&](json point, std::vector<std::string> repeated = {}) {
    core::commands::Call call{app, "snip_list_automation_elements", "overlay-1", {std::int64_t{1}, point},
                              true, std::move(repeated)};
    // A null point is passed as an empty argument instead of a JSON null, and it is accepted as
    // "no point" and not treated as a parse fault.
    if (point.is_null()) call.args[1] = std::monostate{};
    return snip::handlers::snip_list_automation_elements(call);
  };
  const auto inactive = R"({"ok":false,"reason":"invalid-bounds"})";
  EXPECT_EQ(run(json::array({10, 20}))->dump(), inactive);
  EXPECT_EQ(run({{"x", 10.5}, {"y", 20}})->dump(), inactive);
  EXPECT_EQ(run(nullptr)->dump(), inactive);
  // The length of an array is judged before its contents, and whole numbers are accepted as f64,
  // so only the string in the third case is a type fault.
  const std::pair<json, const char*> faults[] = {
      {json::array({1}), "invalid length 1, expected 2 numbers"},
      {json::array({1, 2, 3}), "invalid length 3, expected 2 numbers"},
      {json::array({1, "2"}), "invalid type, expected f64"},
      {{{"x", 1}}, "missing field `y`"},
      {{{"y", 1}}, "missing field `x`"},
      {"10,20", "invalid type, expected struct Point"},
  };
  for (const auto& [point, reason] : faults) {
    auto answer = run(point);
    ASSERT_FALSE(answer) << point;
    EXPECT_EQ(answer.error(), std::string("invalid args `point` for command `snip_list_automation_elements`: ") + reason);
  }
  auto repeated = run({{"x", 1}, {"y", 2}}, {"/point/x"});
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "invalid args `point` for command `snip_list_automation_elements`: duplicate field `x`");
  // Only a direct child of the point counts: "/point/x/y" lies one level too deep and "/other/x"
  // belongs to another argument.
  EXPECT_TRUE(run({{"x", 1}, {"y", 2}}, {"/other/x", "/point/x/y"})) << "repeats elsewhere are not the point's";
  // Paths use JSON Pointer escapes, where ~1 stands for a slash and ~0 for a tilde.
  EXPECT_EQ(repeated_point_field({"/point/a~1b~0c"}), "a/b~c");
}

TEST(InProcessDump, NoWindowNothingFoundOrAnUnreadableBus) {
  process_log::folder();
  platform::fake::FakeAccessibilityTree tree;
  const platform::WindowBounds frame{0, 0, 300, 200};
  tree.set_window(5, {9, frame, frame, "w", {}});
  auto app = tree.add_app(9);
  InProcessWalk walk;
  walk.tree = &tree;
  // Any x above 1000 has no window and everything else hits window 5, so the x of the lookup alone
  // picks the case.
  walk.window_at = [](std::int64_t x, std::int64_t) -> std::optional<platform::WindowHandle> {
    if (x > 1000) return std::nullopt;
    return 5;
  };
  EXPECT_EQ(dump_uia_in_process(walk, 2000, 0), std::unexpected("no-element"));
  EXPECT_EQ(dump_uia_in_process(walk, 10, 10), std::unexpected("no-element")) << "no accessible frame";
  tree.add(app, platform::AccessibleRole::Frame, frame);
  // With nothing inside it, the frame itself is the answer, reported as a window.
  EXPECT_EQ(dump_uia_in_process(walk, 10, 10), (std::vector<AutomationElement>{{"ControlType.Window", 0, 0, 300, 200}}));
  // The same point has just succeeded, so the missing bus alone causes this error. It is kept
  // apart from "no-element" and also logged.
  tree.set_bus_missing(true);
  EXPECT_EQ(dump_uia_in_process(walk, 10, 10), std::unexpected("query-failed"));
  EXPECT_NE(process_log::wait_for("in-process element walk failed").find("no accessibility bus"), std::string::npos);
}

TEST(TreeItems, OutlineItemsReplaceTheTreeAndLargePanes) {
  process_log::folder();
  std::vector<TreeItemSource> children;
  for (int i = 0; i < 10; ++i) {
    children.push_back({true, kOutlineItemRole, "item " + std::to_string(i), platform::WindowBounds{10, 10 + 20 * i, 100, 18}});
  }
  children.push_back({true, 34, "not an item", platform::WindowBounds{10, 300, 100, 18}});
  children.push_back({false, kOutlineItemRole, "not a child id", platform::WindowBounds{10, 320, 100, 18}});
  children.push_back({true, kOutlineItemRole, "small", platform::WindowBounds{10, 340, 3, 18}});
  children.push_back({true, kOutlineItemRole, "no place", std::nullopt});
  // This has the same rectangle as item 0 under another name: duplicates are judged by place, and
  // the first one stays.
  children.push_back({true, kOutlineItemRole, "same place", platform::WindowBounds{10, 10, 100, 18}});
  // Clipping to the 400 by 400 window turns x -50 to 50 into 0 to 50, and y 390 to 430 into 390 to
  // 400. The missing name leaves just the prefix with its trailing space.
  children.push_back({true, kOutlineItemRole, std::nullopt, platform::WindowBounds{-50, 390, 100, 40}});
  // The two panes differ by one pixel in width, which pins the limit: 301 is removed as too large
  // and 300 stays.
  std::vector<AutomationElement> elements = {{"ControlType.Tree", 0, 0, 200, 400},
                                             {"ControlType.TreeItem", 10, 10, 100, 18},
                                             {"ControlType.Pane", 0, 0, 301, 501},
                                             {"ControlType.Pane", 0, 0, 300, 501},
                                             {"ControlType.Button", 5, 5, 10, 10}};
  // Ten numbered items plus the clipped one make 11. The other five fail on role, child flag,
  // size, missing location or repeated place.
  EXPECT_EQ(merge_tree_items(elements, children, WalkBounds{0, 0, 400, 400}, 77), 11u);
  ASSERT_EQ(elements.size(), 2u + 11u);
  EXPECT_EQ(elements[0], (AutomationElement{"ControlType.Pane", 0, 0, 300, 501}));
  EXPECT_EQ(elements[1], (AutomationElement{"ControlType.Button", 5, 5, 10, 10}));
  EXPECT_EQ(elements[2], (AutomationElement{"ControlType.TreeItem item 0", 10, 10, 100, 18}));
  EXPECT_EQ(elements.back(), (AutomationElement{"ControlType.TreeItem ", 0, 390, 50, 10}));
  EXPECT_NE(process_log::wait_for("tree items merged").find("tv=77"), std::string::npos);

  std::vector<AutomationElement> untouched = {{"ControlType.Tree", 0, 0, 200, 400}};
  // When no item survives, the existing elements are left alone. Removing the tree with nothing to
  // replace it would lose the only match.
  EXPECT_EQ(merge_tree_items(untouched, children, std::nullopt, 78), 0u) << "no window rectangle: all clipped";
  EXPECT_EQ(untouched.size(), 1u);
  EXPECT_NE(process_log::wait_for("no tree items enumerated (tv=78)").find("tv=78)"), std::string::npos);

  std::vector<TreeItemSource> many(900, {true, kOutlineItemRole, "n", platform::WindowBounds{0, 0, 10, 10}});
  // Each item gets its own y, or all but the first would be dropped as repeats. The last ends at
  // 899 + 10 = 909, well inside the 2000 high bounds, so only the cap of 800 can shorten the list.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].location->y = static_cast<std::int64_t>(i);
  EXPECT_EQ(merge_tree_items(untouched, many, WalkBounds{0, 0, 100, 2000}, 79), 800u);
}

}  // namespace
}  // namespace tarvio::snip
