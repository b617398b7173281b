// SPDX-License-Identifier: MIT
#include "pin/pin_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "pin/pin_geometry.hpp"
#include "pin_fixture.hpp"

namespace tarvio::pin::host {
namespace {

using json = nlohmann::json;
using testing::PinTest;

// Exercises pin geometry, page input parsing and the pin commands. The plain tests feed literal
// values to pure functions, while the fixture tests start from one stored pin "p", run a command
// through the holder and the app, then compare the store, the report records and the scripts sent
// to the page. Store changes and records can be read straight after a command, but scripts are
// queued, so pushed() has to run the loop before they count. The snap table here pins the reach:
// 88 is 12 from 100 and snaps, 87 is 13 away and stays.
TEST(PinSnap, NearestEdgeWithinTwelveFirstInListOrderOnTies) {
  struct Case {
    const char* what;
    double target, size;
    std::vector<std::pair<double, double>> candidates;
    double expected;
  };
  const std::vector<Case> cases = {
      {"12 left of an edge", 88, 1000, {{100, 1000}}, 100},
      {"13 left does not snap", 87, 1000, {{100, 1000}}, 87},
      {"right edge meets left edge", -3, 100, {{100, 1000}}, 0},
      {"ties keep the first", 105, 1000, {{100, 1000}, {110, 1000}}, 100},
      {"nearer wins", 105, 1000, {{99, 1000}, {107, 1000}}, 107},
      {"no candidates", 5, 10, {}, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(snap_axis(c.target, c.size, c.candidates), c.expected) << c.what;
}

TEST(PinResize, EdgesAndTheMinimum) {
  const Rect b{50, 50, 200, 100};
  EXPECT_EQ(resize_bounds({0, 0, 200, 100}, "se", 10, 20), (Rect{0, 0, 210, 120}));
  // Dragging the top-left corner keeps the opposite corner at (250, 150), so moving it by 10 takes
  // 10 off both width and height.
  EXPECT_EQ(resize_bounds(b, "nw", 10, 10), (Rect{60, 60, 190, 90}));
  // The width stops at 40 instead of going to 200 - 500 = -300. The right edge stays at 200, so x
  // ends at 200 - 40 = 160 and not at 500.
  EXPECT_EQ(resize_bounds({0, 0, 200, 100}, "w", 500, 0), (Rect{160, 0, 40, 100}));
  EXPECT_EQ(resize_bounds(b, "ew", 10, 0), (Rect{60, 50, 190, 100}));  // "w" wins over "e"
  // Edge names are case-sensitive and take one or two letters, so an empty name, three letters or
  // a trailing space is refused.
  for (const char* edge : {"N", "x", "nse", "", "n "}) EXPECT_FALSE(valid_edge(edge)) << edge;
  // The letters are not checked as a pair: the opposed "ew" and the doubled "ss" pass, so
  // resize_bounds must cope with both.
  for (const char* edge : {"n", "se", "ew", "ss"}) EXPECT_TRUE(valid_edge(edge)) << edge;
}

TEST(PinThumbnail, ShrinksAboutTheCentreAndRestores) {
  struct Case {
    Rect bounds;
    Rect thumb;
  };
  // The centre stays put: 1000 × 500 has its centre at (500, 250), so a 180 × 90 thumbnail starts
  // at (410, 205). Small pins can grow, as the second case gains height up to 60. In the last case
  // 20.5 - 40 = -19.5 becomes -19, so a negative half rounds up here.
  for (const auto& c : std::vector<Case>{{{0, 0, 1000, 500}, {410, 205, 180, 90}},
                                         {{0, 0, 100, 50}, {0, -5, 100, 60}},
                                         {{0, 0, 41, 41}, {-19, -9, 80, 60}}}) {
    PinRecord pin;
    pin.bounds = c.bounds;
    auto patch = thumbnail_patch(pin);
    EXPECT_EQ(*patch.bounds, c.thumb);
    EXPECT_EQ(*patch.thumbnailOriginalBounds, c.bounds);
    // Puts the pin by hand into the state the first patch describes, so that the second call takes
    // the restoring path.
    pin.bounds = c.thumb;
    pin.thumbnail = true;
    pin.thumbnailOriginalBounds = c.bounds;
    auto back = thumbnail_patch(pin);
    EXPECT_EQ(*back.bounds, c.bounds);
    // The patch member is an optional inside an optional. The outer one being set means the patch
    // touches the field, and the empty inner one means the stored bounds are cleared.
    EXPECT_EQ(*back.thumbnailOriginalBounds, std::optional<Rect>());
    EXPECT_EQ(back.thumbnail, false);
  }
}

TEST(PinTransformActions, OnlyThePagesStepsAreRecognised) {
  const std::vector<std::pair<json, bool>> cases = {
      {{{"kind", "scale"}, {"delta", 0.1}, {"origin", {{"x", 1}, {"y", 2}}}}, true},
      {{{"kind", "scale"}, {"delta", 0.2}, {"origin", {{"x", 1}, {"y", 2}}}}, false},
      {{{"kind", "scale"}, {"delta", 0.1}}, false},
      {{{"kind", "opacity"}, {"delta", -0.05}}, true},
      {{{"kind", "rotate"}, {"delta", 90}}, true},
      {{{"kind", "rotate"}, {"delta", 45}}, false},
      {{{"kind", "flip-x"}}, true},
      {{{"kind", "flipX"}}, false},
      {{{"kind", "reset"}, {"extra", 1}}, true},
      {json::object(), false},
      {json::array({1}), false},
      {{{"kind", 3}}, false},
  };
  // Recognition needs a known kind with its exact step, and scale also needs an origin. Unknown
  // extra members are ignored. An array or a numeric kind must give an empty result, not an
  // exception.
  for (const auto& [action, recognised] : cases) {
    EXPECT_EQ(read_transform_action(action).has_value(), recognised) << action.dump();
  }
}

TEST(PinOverlayRects, PagePixelsBecomeHostPixelsRoundedOutAndClippedToTheWindow) {
  const Rect host{100, 50, 800, 600};
  struct Case {
    const char* name;
    json rects;
    std::vector<Rect> expected;
  };
  // Edges are rounded, not sizes: x 10.6 with width 5 spans 10.6 to 15.6, which becomes 10 to 16,
  // so 6 wide. Clipping works the same way: x -30 with width 100 leaves 0 to 70, and adding the
  // window origin gives 100 with width 70.
  const std::vector<Case> cases{
      {"moved by the window origin", json::array({{{"x", 10}, {"y", 20}, {"width", 208}, {"height", 300}}}),
       {{110, 70, 208, 300}}},
      {"fractions rounded outwards", json::array({{{"x", 10.6}, {"y", 20.2}, {"width", 5.0}, {"height", 0.5}}}),
       {{110, 70, 6, 1}}},
      {"clipped to the window", json::array({{{"x", -30}, {"y", 590}, {"width", 100}, {"height", 40}}}),
       {{100, 640, 70, 10}}},
      {"wholly outside, empty, negative: dropped",
       json::array({{{"x", 900}, {"y", 0}, {"width", 10}, {"height", 10}},
                    {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}},
                    {{"x", 0}, {"y", 0}, {"width", -5}, {"height", 10}}}),
       {}},
      {"malformed entries skipped, the rest kept",
       json::array({json(1), {{"x", "1"}, {"y", 0}, {"width", 10}, {"height", 10}}, {{"x", 0}, {"y", 0}, {"width", 10}},
                    {{"x", 1e300}, {"y", 0}, {"width", 1e300}, {"height", 10}},
                    {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}),
       {{101, 52, 3, 4}}},
      {"not a list", json{{"x", 1}}, {}},
      {"empty list", json::array(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_rects_from_page(c.rects, host), c.expected) << c.name;
  json many = json::array();
  // These rectangles are valid and lie inside the 800-wide window, so only the cap can shorten the
  // list.
  for (int i = 0; i < 100; ++i) many.push_back({{"x", i}, {"y", 0}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(overlay_rects_from_page(many, host).size(), kMaxOverlayRects);
}

// Gives every command test the pin "p" at (100, 100), 200 × 100, with zIndex 1 and a host window
// already built.
class PinCommands : public PinTest {
 protected:
  void SetUp() override { add_pin("p", {100, 100, 200, 100}, 1); }
  // Returns a copy taken at the time of the call, so a command needs a fresh call to be seen. An
  // id that is no longer stored throws.
  PinRecord pin(const std::string& id = "p") { return store().pins.at(id); }
};

TEST_F(PinCommands, MovesRoundEachStepHalfAwayFromZero) {
  // The step is rounded before it is added: -0.5 becomes -1 and y goes to 99. Rounding the sum
  // 99.5 away from zero would give 100.
  move_pin_by(holder, app, "p", 0.5, -0.5, false);
  EXPECT_EQ(pin().bounds, (Rect{101, 99, 200, 100}));
  // A step of 0.4 rounds to 0 and leaves no remainder behind for later moves.
  move_pin_by(holder, app, "p", 0.4, 0, false);
  EXPECT_EQ(pin().bounds.x, 101);
  auto moved = records("shared-pin-moved");
  EXPECT_EQ(moved[0]["x"], 101);
  EXPECT_EQ(moved[0]["snapped"], false);
}

TEST_F(PinCommands, SnappingTakesOtherPinsAndWindows) {
  add_pin("other", {400, 1000, 50, 50}, 2);
  // Target x = 388: 12 left of the other pin's left edge; the window far
  // above still offers its edges.
  move_pin_by(holder, app, "p", 288, 0, true);
  EXPECT_EQ(pin().bounds.x, 400);
  EXPECT_EQ(records("shared-pin-moved").back()["snapped"], true);
  // Only the horizontal position matters for snapping x, so a window at y -5000 still attracts the
  // pin.
  values->windows = {{1000, -5000, 300, 10}};
  move_pin_by(holder, app, "p", 403, 0, true);  // target 803: right edge 1003 → 1000
  EXPECT_EQ(pin().bounds.x, 800);
  // Nothing near: a plain move, not snapped.
  move_pin_by(holder, app, "p", -500, 0, true);
  EXPECT_EQ(pin().bounds.x, 300);
  EXPECT_EQ(records("shared-pin-moved").back()["snapped"], false);
}

TEST_F(PinCommands, UnknownIdsEdgesAndActionsChangeNothing) {
  const auto before = pin();
  move_pin_by(holder, app, "zz", 5, 5, false);
  resize_pin_by(holder, app, "p", "N", 10, 10);
  resize_pin_by(holder, app, "zz", "n", 10, 10);
  transform_pin(holder, app, "p", {{"kind", "scale"}, {"delta", 0.2}, {"origin", {{"x", 0}, {"y", 0}}}});
  toggle_pin_thumbnail(holder, app, "zz");
  activate_pin(holder, app, "zz");
  pointer_at(holder, app, std::numeric_limits<double>::infinity(), 0);
  EXPECT_EQ(pin(), before);
  // The fixture writes its pin straight into the store without a report, so any record or script
  // found here would come from a refused command.
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(pushed().empty());
}

TEST_F(PinCommands, TransformsStepAndClamp) {
  // Four quarter turns add up to 360, which is stored as 0.
  for (int i = 0; i < 4; ++i) transform_pin(holder, app, "p", {{"kind", "rotate"}, {"delta", 90}});
  EXPECT_EQ(pin().rotation, 0);
  // 0.12 - 0.05 would be 0.07, so the step stops at the floor of 0.1 and the next one stays there.
  edit_store([](PinStore& s) { s.pins["p"].opacity = 0.12; });
  transform_pin(holder, app, "p", {{"kind", "opacity"}, {"delta", -0.05}});
  EXPECT_EQ(pin().opacity, 0.1);
  transform_pin(holder, app, "p", {{"kind", "opacity"}, {"delta", -0.05}});
  EXPECT_EQ(pin().opacity, 0.1);
  transform_pin(holder, app, "p", {{"kind", "flip-x"}});
  transform_pin(holder, app, "p", {{"kind", "flip-x"}});
  EXPECT_EQ(pin().flipX, 1);
  // The origin is relative to the pin: 30.4 rounds to 30, and 500 is pulled back to the pin's
  // height of 100.
  transform_pin(holder, app, "p", {{"kind", "scale"}, {"delta", 0.1}, {"origin", {{"x", 30.4}, {"y", 500}}}});
  EXPECT_DOUBLE_EQ(pin().scale, 1.1);
  EXPECT_EQ(pin().transformOrigin, (Origin{30, 100}));
  // An odd width shows the rounding of the reset origin: 401 / 2 = 200.5 becomes 201.
  edit_store([](PinStore& s) { s.pins["p"].bounds = {0, 0, 401, 300}; });
  transform_pin(holder, app, "p", {{"kind", "reset"}});
  EXPECT_EQ(pin().transformOrigin, (Origin{201, 150}));
  EXPECT_EQ(pin().scale, 1);
  // Four rotations, two opacity steps, two flips, one scale and one reset. The opacity step that
  // changed nothing is reported as well.
  EXPECT_EQ(records("shared-pin-transform").size(), 10u);
}

TEST_F(PinCommands, ResizeThumbnailAndActivateEachPush) {
  resize_pin_by(holder, app, "p", "se", 10, 20);
  EXPECT_EQ(pin().bounds, (Rect{100, 100, 210, 120}));
  toggle_pin_thumbnail(holder, app, "p");
  EXPECT_TRUE(pin().thumbnail);
  activate_pin(holder, app, "p");
  // The fixture's pin took 1, so raising it hands out the next number, 2.
  EXPECT_EQ(pin().zIndex, 2);
  EXPECT_EQ(events(), (std::vector<std::string>{"shared-pin-resized", "shared-pin-thumbnail", "shared-pin-activated"}));
  EXPECT_EQ(records("shared-pin-resized")[0]["edge"], "se");
  EXPECT_EQ(pushed().size(), 1u);  // three changes before the loop ran: one push
}

TEST_F(PinCommands, ThePageClosingEverythingDestroysTheWindowToo) {
  host_ready(holder, app);
  EXPECT_EQ(records("pin-host-ready")[0]["count"], 1);
  host_closed(holder, app);
  EXPECT_TRUE(store().pins.empty());
  EXPECT_FALSE(store().host_label);
  EXPECT_EQ(host_window(), nullptr);
  // A snapshot can still be read with no window and no pins. It holds an empty list, which the
  // page can parse.
  auto snapshot = snapshot_json(holder, app);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(json::parse(*snapshot)["pins"].size(), 0u);
}

}  // namespace
}  // namespace tarvio::pin::host
