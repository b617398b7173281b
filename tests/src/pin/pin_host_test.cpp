// SPDX-License-Identifier: MIT
#include "pin/pin_host.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pin/pin_commands.hpp"
#include "pin/pin_push.hpp"
#include "pin/pin_window.hpp"
#include "pin_fixture.hpp"

namespace tarvio::pin::host {
namespace {

using testing::PinTest;

PinRecord pin_at(const std::string& id, Rect bounds, std::int64_t z) {
  PinRecord pin;
  pin.id = id;
  pin.bounds = bounds;
  pin.zIndex = z;
  pin.transformOrigin = {bounds.width / 2.0, bounds.height / 2.0};
  return pin;
}

PinMap one_pin(Rect bounds = {0, 0, 400, 300}) { return {{"pin-1", pin_at("pin-1", bounds, 1)}}; }

TEST(PinStore, UpdateClampsEveryField) {
  struct Case {
    const char* what;
    PinPatch patch;
    std::function<void(const PinRecord&)> check;
  };
  const std::vector<Case> cases = {
      {"narrow bounds grow to 40", {.bounds = Rect{5, 6, 10, 500}},
       [](const PinRecord& p) { EXPECT_EQ(p.bounds, (Rect{5, 6, 40, 500})); }},
      {"rotation -90", {.rotation = -90.0}, [](const PinRecord& p) { EXPECT_EQ(p.rotation, 270); }},
      {"rotation 360", {.rotation = 360.0}, [](const PinRecord& p) { EXPECT_EQ(p.rotation, 0); }},
      {"rotation 720", {.rotation = 720.0}, [](const PinRecord& p) { EXPECT_EQ(p.rotation, 0); }},
      {"rotation 359.5", {.rotation = 359.5}, [](const PinRecord& p) { EXPECT_EQ(p.rotation, 359.5); }},
      {"scale 7", {.scale = 7.0}, [](const PinRecord& p) { EXPECT_EQ(p.scale, 5); }},
      {"scale 0.01", {.scale = 0.01}, [](const PinRecord& p) { EXPECT_EQ(p.scale, 0.1); }},
      {"opacity 1.5", {.opacity = 1.5}, [](const PinRecord& p) { EXPECT_EQ(p.opacity, 1); }},
      {"opacity 0", {.opacity = 0.0}, [](const PinRecord& p) { EXPECT_EQ(p.opacity, 0.1); }},
      {"origin outside", {.transformOrigin = Origin{500, -3}},
       [](const PinRecord& p) { EXPECT_EQ(p.transformOrigin, (Origin{400, 0})); }},
      {"origin rounded", {.transformOrigin = Origin{10.5, 2.4}},
       [](const PinRecord& p) { EXPECT_EQ(p.transformOrigin, (Origin{11, 2})); }},
      {"shrinking pulls the origin in", {.bounds = Rect{0, 0, 100, 50}},
       [](const PinRecord& p) { EXPECT_EQ(p.transformOrigin, (Origin{100, 50})); }},
      {"thumbnail bounds cleared", {.thumbnailOriginalBounds = std::optional<Rect>()},
       [](const PinRecord& p) { EXPECT_FALSE(p.thumbnailOriginalBounds); }},
  };
  for (const auto& c : cases) {
    auto pins = one_pin();
    pins["pin-1"].thumbnailOriginalBounds = Rect{1, 2, 3, 4};
    auto updated = update_pin(pins, "pin-1", c.patch);
    ASSERT_TRUE(updated) << c.what;
    EXPECT_EQ(*updated, pins["pin-1"]) << c.what;
    SCOPED_TRACE(c.what);
    c.check(*updated);
  }
}

TEST(PinStore, UpdateOfClickThroughOnlyRoundsAFractionalOriginAndKeepsSmallBounds) {
  PinMap pins = {{"pin-1", pin_at("pin-1", {0, 0, 41, 30}, 1)}};
  pins["pin-1"].bounds = {0, 0, 20, 30};  // under 40, kept when the patch has no bounds
  pins["pin-1"].transformOrigin = {20.5, 15};
  const PinRecord before = pins["pin-1"];
  auto updated = update_pin(pins, "pin-1", {.clickThrough = true});
  ASSERT_TRUE(updated);
  PinRecord expected = before;
  expected.clickThrough = true;
  expected.transformOrigin = {20, 15};  // 21 clamped into the 20-wide box
  EXPECT_EQ(*updated, expected);
  EXPECT_FALSE(update_pin(pins, "pin-9", {.scale = 2.0}));
  EXPECT_EQ(pins.size(), 1u);
}

TEST(PinStore, RaiseRenumbersPastTheCeilingKeepingTheOrder) {
  PinStore store;
  store.pins = {{"a", pin_at("a", {}, 997)}, {"b", pin_at("b", {}, 998)}, {"c", pin_at("c", {}, 999)}};
  store.next_z = 1000;
  ASSERT_TRUE(raise_pin(store, "a"));
  EXPECT_EQ(store.pins["b"].zIndex, 1);
  EXPECT_EQ(store.pins["c"].zIndex, 2);
  EXPECT_EQ(store.pins["a"].zIndex, 3);
  EXPECT_EQ(store.next_z, 4);
  ASSERT_TRUE(raise_pin(store, "a"));  // already on top: still takes the next number
  EXPECT_EQ(store.pins["a"].zIndex, 4);
  EXPECT_FALSE(raise_pin(store, "zz"));
  EXPECT_EQ(store.next_z, 5);
}

TEST(PinStore, HitTestIsHalfOpenAndTakesTheTopmost) {
  PinMap pins = {{"low", pin_at("low", {0, 0, 100, 100}, 1)}, {"high", pin_at("high", {50, 50, 100, 100}, 2)}};
  pins["high"].clickThrough = true;  // not looked at
  EXPECT_EQ(hit_test_pins(pins, 0, 0)->id, "low");
  EXPECT_EQ(hit_test_pins(pins, 60, 60)->id, "high");
  EXPECT_EQ(hit_test_pins(pins, 149.9, 60)->id, "high");
  EXPECT_FALSE(hit_test_pins(pins, 150, 60));
  EXPECT_FALSE(hit_test_pins(pins, 10, 100));
}

// A 300 × 200 pin at (100, 100), transformed about its centre (250, 200)
// unless the case moves the origin: hits where the page shows it.
TEST(PinStore, HitTestFollowsTheShownPicture) {
  struct Case {
    const char* what;
    double scale, rotation;
    Origin origin;
    double x, y;
    bool hit;
  };
  const std::vector<Case> cases = {
      {"rotated 90: a corner of the upright box", 1, 90, {150, 100}, 110, 110, false},
      {"rotated 90: above the box, inside the picture", 1, 90, {150, 100}, 250, 60, true},
      {"rotated 90: the picture's top edge is in", 1, 90, {150, 100}, 160, 50, true},
      {"rotated 90: just above it is out", 1, 90, {150, 100}, 160, 49.9, false},
      {"rotated 270: below the box", 1, 270, {150, 100}, 250, 340, true},
      {"zoomed 1.5: beyond the box's right edge", 1.5, 0, {150, 100}, 450, 200, true},
      {"zoomed 1.5: beyond the shown right edge", 1.5, 0, {150, 100}, 475, 200, false},
      {"zoomed 0.5: the empty part of the box", 0.5, 0, {150, 100}, 110, 110, false},
      {"zoomed 0.5: the shown middle", 0.5, 0, {150, 100}, 250, 200, true},
      {"zoomed 2 about the top-left corner", 2, 0, {0, 0}, 690, 490, true},
      {"zoomed 2 about the top-left corner, left of it", 2, 0, {0, 0}, 99, 150, false},
  };
  for (const auto& c : cases) {
    PinMap pins = {{"p", pin_at("p", {100, 100, 300, 200}, 1)}};
    pins["p"].scale = c.scale;
    pins["p"].rotation = c.rotation;
    pins["p"].transformOrigin = c.origin;
    EXPECT_EQ(hit_test_pins(pins, c.x, c.y).has_value(), c.hit) << c.what;
  }
  // Mirrored: the box stays where it was.
  PinMap flipped = {{"p", pin_at("p", {100, 100, 300, 200}, 1)}};
  flipped["p"].flipX = -1;
  flipped["p"].transformOrigin = {150, 100};
  EXPECT_TRUE(hit_test_pins(flipped, 101, 100));
  EXPECT_FALSE(hit_test_pins(flipped, 401, 100));
}

TEST(PinStore, HostBoundsDivideByTheScale) {
  EXPECT_EQ(logical_bounds_from({0, 0}, {2560, 1440}, 1.5), (Rect{0, 0, 1707, 960}));
  platform::fake::FakeWindow window({});
  window.fail_operations = {"scale_factor"};
  EXPECT_EQ(host_logical_bounds(window), (Rect{}));
}

TEST(PinSnapshot, EmptyStoreWithoutWindow) {
  PinHostSnapshot empty{{}, {}, "en"};
  EXPECT_EQ(*serialize_host_snapshot(empty), R"({"hostBounds":{"x":0,"y":0,"width":0,"height":0},"pins":[],"language":"en"})");
}

TEST(PinSnapshot, RecordFormKeepsItsOrderAndEscapesText) {
  PinRecord pin = pin_at("pin-7", {1, 2, 300, 200}, 3);
  pin.dataUrl = SharedText("data:image/png;base64,iVBORw0KGgo=");
  pin.width = 600;
  pin.height = 400;
  pin.language = "de";
  pin.scale = 1.25;
  pin.opacity = std::numeric_limits<double>::quiet_NaN();
  const std::string text = "say \"hi\" \\ back\xe2\x80\xa8line\ttab\x01 \xff end";
  pin.text = text;
  auto json = serialize_host_snapshot({{10, 20, 1920, 1080}, {pin}, "de"});
  ASSERT_TRUE(json);
  // A line separator inside a string would end a script line in older
  // engines: it goes escaped; invalid UTF-8 becomes U+FFFD.
  EXPECT_EQ(json->find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_NE(json->find(R"(\u2028)"), std::string::npos);
  auto parsed = nlohmann::ordered_json::parse(*json);
  const auto& record = parsed["pins"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "dataUrl", "width", "height", "text", "language", "bounds",
                                            "zIndex", "scale", "opacity", "rotation", "flipX", "flipY",
                                            "transformOrigin", "thumbnail", "thumbnailOriginalBounds",
                                            "clickThrough"}));
  EXPECT_EQ(record["text"], "say \"hi\" \\ back\xe2\x80\xa8line\ttab\x01 \xef\xbf\xbd end");
  EXPECT_TRUE(record["opacity"].is_null());
  EXPECT_TRUE(record["thumbnailOriginalBounds"].is_null());
  EXPECT_EQ(record["scale"], 1.25);
  EXPECT_TRUE(record["width"].is_number_integer());
  EXPECT_EQ(parsed["hostBounds"]["width"], 1920);
  // The page call and the value form carry the same snapshot.
  EXPECT_EQ(nlohmann::ordered_json::parse(*json), snapshot_value({{10, 20, 1920, 1080}, {pin}, "de"}));
  pin.text.reset();
  EXPECT_FALSE(nlohmann::json::parse(*serialize_host_snapshot({{}, {pin}, "en"}))["pins"][0].contains("text"));
}

TEST(PinSnapshot, DisplayedBoxFollowsScaleRotationAndOrigin) {
  PinRecord pin = pin_at("p", {100, 100, 200, 100}, 1);
  EXPECT_EQ(displayed_box(pin), (Rect{100, 100, 200, 100}));
  pin.rotation = 90;  // about the centre (100, 50): 100 wide, 200 tall
  EXPECT_EQ(displayed_box(pin), (Rect{150, 50, 100, 200}));
  pin.rotation = 0;
  pin.scale = 2;
  pin.transformOrigin = {0, 0};
  EXPECT_EQ(displayed_box(pin), (Rect{100, 100, 400, 200}));
  pin.flipX = -1;  // mirrored about the origin's vertical line
  EXPECT_EQ(displayed_box(pin), (Rect{-300, 100, 400, 200}));
}

class PinPush : public PinTest {};

TEST_F(PinPush, ABurstOfChangesIsOnePushOfTheLatestState) {
  add_pin("pin-1", {10, 10, 100, 80}, 1);
  for (int i = 0; i < 5; ++i) {
    edit_store([&](PinStore& s) { s.pins["pin-1"].bounds.x = 10 + i; });
    push_host_snapshot(holder, app);
  }
  auto scripts = pushed();
  ASSERT_EQ(scripts.size(), 1u);
  const std::string head = "window.__onPinHostSnapshot && window.__onPinHostSnapshot(";
  ASSERT_TRUE(scripts[0].starts_with(head) && scripts[0].ends_with(");"));
  auto snapshot = nlohmann::json::parse(scripts[0].substr(head.size(), scripts[0].size() - head.size() - 2));
  EXPECT_EQ(snapshot["pins"][0]["bounds"]["x"], 14);
  edit_store([&](PinStore& s) { s.pins["pin-1"].bounds.x = 20; });
  push_host_snapshot(holder, app);
  EXPECT_EQ(pushed().size(), 2u);
}

// The web view keeps what its page drew before a pin moved: on every
// screen the window is cut down to its pins, and where the screen
// composites to their shadows' reach too, the window drawing the shadows.
TEST_F(PinPush, OnEveryScreenTheWindowIsCutToItsPins) {
  for (const bool composited : {true, false}) {
    SCOPED_TRACE(composited ? "composited" : "plain");
    app.composited = composited;
    add_pin("pin-1", {10, 20, 100, 80}, 1);
    edit_store([](PinStore& s) { s.pins["pin-1"].opacity = 0.5; });
    host_window()->position = {0, 0};
    host_window()->size = {1920, 1080};
    push_host_snapshot(holder, app);
    auto scripts = pushed();
    ASSERT_TRUE(host_window()->shape);
    // The pin and the edge the page draws around it (8, 18, 104 × 84), and
    // the shadow's 19 px, cut at the window's corner.
    EXPECT_EQ(*host_window()->shape,
              (composited ? std::vector<Rect>{{0, 0, 131, 121}} : std::vector<Rect>{{8, 18, 104, 84}}));
    const auto& shadows = host_window()->shadows;
    ASSERT_EQ(shadows.size(), composited ? 1u : 0u);
    if (composited) {
      EXPECT_EQ(shadows[0].box, (Rect{8, 18, 104, 84}));
      EXPECT_EQ(shadows[0].opacity, 0.5);
      EXPECT_EQ(shadows[0].reach(), 19);
    }
    // Without a compositor the page hears that the screen cannot blend
    // before it gets the pins.
    EXPECT_EQ(scripts[0] == screen_script(false), !composited);
    push_host_snapshot(holder, app);  // unchanged: not set again
    (void)pushed();
    auto ops = host_window()->taken_operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "set_shape(1)"), 1);
    (void)host_window()->destroy();
    edit_store([](PinStore& s) {
      s.pins.clear();
      s.host_label.reset();
    });
  }
}

// Opacity the page cannot take back: the window lays it on, the pins from
// the bottom and the page's overlays opaque above them; none while every pin
// is opaque.
TEST_F(PinPush, TheWindowLaysThePinsOpacityOn) {
  add_pin("low", {10, 20, 100, 80}, 1);
  add_pin("high", {50, 40, 100, 80}, 2);
  host_window()->size = {1920, 1080};
  push_host_snapshot(holder, app);
  (void)pushed();
  EXPECT_TRUE(host_window()->alpha_rects.empty());
  edit_store([](PinStore& s) { s.pins["low"].opacity = 0.75; });
  push_host_snapshot(holder, app);
  (void)pushed();
  set_overlay_rects(holder, app, nlohmann::json::parse(R"([{"x":60,"y":50,"width":208,"height":30}])"));
  loop.drain();
  using platform::AlphaRect;
  EXPECT_EQ(host_window()->alpha_rects,
            (std::vector<AlphaRect>{{{8, 18, 104, 84}, 0.75}, {{48, 38, 104, 84}, 1.0}, {{60, 50, 208, 30}, 1.0}}));
  // No shadow covers the page's menu.
  EXPECT_EQ(host_window()->shadow_keep_clear, (std::vector<Rect>{{60, 50, 208, 30}}));
  transform_pin(holder, app, "low", nlohmann::json::parse(R"({"kind":"opacity","delta":-0.05})"));
  loop.drain();
  EXPECT_EQ(host_window()->alpha_rects.front().alpha, 0.7);
  edit_store([](PinStore& s) { s.pins["low"].opacity = 1; });
  push_host_snapshot(holder, app);
  loop.drain();
  EXPECT_TRUE(host_window()->alpha_rects.empty());
  auto ops = host_window()->taken_operations();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const auto& op) { return op.starts_with("set_alpha_rects"); }), 4);
}

// A compositor that starts or stops while pins show: the page learns whether
// an opacity step can show, and the window stays cut to its pins.
TEST_F(PinPush, ACompositorStartingOrStoppingIsFollowed) {
  add_pin("pin-1", {10, 20, 100, 80}, 1, false);
  {
    std::lock_guard lock(holder.store->mutex);
    ASSERT_TRUE(ensure_host_window(holder, app, holder.store->value));
  }
  host_window()->size = {1920, 1080};
  host_window()->options.on_load_finished(*host_window());
  (void)pushed();
  const auto told = [&](bool composited) {
    const auto& scripts = host_window()->scripts;
    return std::count(scripts.begin(), scripts.end(), screen_script(composited));
  };
  EXPECT_EQ(told(false), 0);
  app.set_composited(false);
  (void)pushed();
  EXPECT_EQ(told(false), 1);
  // The shadow goes with the compositor, and the shape to the pin's edge.
  EXPECT_EQ(*host_window()->shape, (std::vector<Rect>{{8, 18, 104, 84}}));
  EXPECT_TRUE(host_window()->shadows.empty());
  app.set_composited(true);
  (void)pushed();
  EXPECT_EQ(told(true), 1);
  EXPECT_EQ(*host_window()->shape, (std::vector<Rect>{{0, 0, 131, 121}}));
  EXPECT_EQ(host_window()->shadows.size(), 1u);
}

// The page call's argument of a pushed script.
nlohmann::json pushed_snapshot(const std::string& script) {
  const std::string head = "window.__onPinHostSnapshot && window.__onPinHostSnapshot(";
  EXPECT_TRUE(script.starts_with(head) && script.ends_with(");")) << script.substr(0, 80);
  return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

TEST_F(PinPush, AfterTheFirstPushAPinCarriesOnlyWhatChanged) {
  add_pin("a", {10, 10, 100, 80}, 1);
  add_pin("b", {300, 10, 100, 80}, 2);
  host_ready(holder, app);
  auto full = pushed_snapshot(pushed().back());
  ASSERT_EQ(full["pins"].size(), 2u);
  EXPECT_TRUE(full["pins"][0].contains("dataUrl"));
  EXPECT_EQ(full["pins"][0].size(), 16u);  // every member but the absent text

  move_pin_by(holder, app, "a", 5, 0, false);
  auto moved = pushed_snapshot(pushed().back());
  EXPECT_EQ(moved["pins"], nlohmann::json::parse(R"([{"id":"a","bounds":{"x":15,"y":10,"width":100,"height":80}},{"id":"b"}])"));
  EXPECT_EQ(moved["hostBounds"], full["hostBounds"]);
  EXPECT_EQ(holder.push->picture_pushes.load(), 1u);

  // Raising reorders: the list keeps the page's order right, each pin
  // carries its new zIndex only.
  activate_pin(holder, app, "a");
  auto raised = pushed_snapshot(pushed().back());
  EXPECT_EQ(raised["pins"], nlohmann::json::parse(R"([{"id":"b"},{"id":"a","zIndex":3}])"));

  // A new picture and a new pin go out whole; a dropped text goes as null.
  edit_store([](PinStore& s) {
    s.pins["b"].dataUrl = SharedText("data:image/png;base64,BBBB");
    s.pins["a"].text = "note";
  });
  push_host_snapshot(holder, app);
  (void)pushed();
  add_pin("c", {600, 10, 100, 80}, 4);
  edit_store([](PinStore& s) { s.pins["a"].text.reset(); });
  push_host_snapshot(holder, app);
  auto grown = pushed_snapshot(pushed().back());
  EXPECT_EQ(grown["pins"][1], nlohmann::json::parse(R"({"id":"a","text":null})"));
  EXPECT_EQ(grown["pins"][2]["dataUrl"], "data:image/png;base64,AAAA");
  EXPECT_EQ(holder.push->picture_pushes.load(), 3u);

  // Nothing changed: no script at all. A page that says it is ready again
  // has nothing and gets everything.
  const auto scripts = pushed().size();
  push_host_snapshot(holder, app);
  EXPECT_EQ(pushed().size(), scripts);
  host_ready(holder, app);
  auto again = pushed_snapshot(pushed().back());
  for (const auto& pin : again["pins"]) EXPECT_TRUE(pin.contains("dataUrl")) << pin["id"];
}

TEST_F(PinPush, APushToANewWindowCarriesEverything) {
  add_pin("a", {10, 10, 100, 80}, 1);
  push_host_snapshot(holder, app);
  (void)pushed();
  // The window went and another took its place under the same label.
  (void)host_window()->destroy();
  edit_store([&](PinStore& s) {
    platform::WindowOptions options;
    options.label = "pin-host";
    s.host_instance = (*app.build_window(options))->instance_id();
  });
  push_host_snapshot(holder, app);
  EXPECT_TRUE(pushed_snapshot(pushed().back())["pins"][0].contains("dataUrl"));
}

TEST_F(PinPush, ThePagesOverlaysJoinTheShapeAtOnceAndTakeThePointer) {
  add_pin("a", {10, 20, 100, 80}, 1);
  host_window()->position = {0, 0};
  host_window()->size = {1920, 1080};
  push_host_snapshot(holder, app);
  (void)pushed();
  const auto menu = nlohmann::json::parse(R"([{"x":60.5,"y":50,"width":208,"height":330}])");
  set_overlay_rects(holder, app, menu);
  // Set before the call returns: no push, no main-loop turn in between.
  ASSERT_TRUE(host_window()->shape);
  // The pin with its edge and its shadow's reach, cut at the window's corner.
  const Rect pin_and_shadow{0, 0, 131, 121};
  EXPECT_EQ(*host_window()->shape, (std::vector<Rect>{pin_and_shadow, {60, 50, 209, 330}}));
  EXPECT_EQ(store().overlay_rects, (std::vector<Rect>{{60, 50, 209, 330}}));
  // Over the menu beside the pin the window keeps the pointer.
  pointer_at(holder, app, 200, 300);
  EXPECT_FALSE(store().mouse_ignored);
  pointer_at(holder, app, 500, 500);
  EXPECT_TRUE(store().mouse_ignored);
  // The same list again sets nothing; an empty list drops them.
  const auto shapes_set = [&] {
    auto ops = host_window()->taken_operations();
    return std::count_if(ops.begin(), ops.end(), [](const auto& op) { return op.starts_with("set_shape"); });
  };
  const auto before = shapes_set();
  set_overlay_rects(holder, app, menu);
  EXPECT_EQ(shapes_set(), before);
  set_overlay_rects(holder, app, nlohmann::json::array());
  EXPECT_EQ(*host_window()->shape, (std::vector<Rect>{pin_and_shadow}));
}

TEST_F(PinPush, HidingOrClosingEveryPinDropsTheOverlays) {
  add_pin("a", {10, 20, 100, 80}, 1);
  host_window()->size = {1920, 1080};
  const auto toolbar = nlohmann::json::parse(R"([{"x":10,"y":110,"width":400,"height":40}])");
  set_overlay_rects(holder, app, toolbar);
  ASSERT_EQ(store().overlay_rects.size(), 1u);
  toggle_pins_visibility(holder, app);
  EXPECT_TRUE(store().overlay_rects.empty());
  toggle_pins_visibility(holder, app);
  // Shown again with the pin (and its shadow's reach) alone, and the page
  // is asked to report anew.
  loop.drain();
  EXPECT_EQ(*host_window()->shape, (std::vector<Rect>{{0, 0, 131, 121}}));
  EXPECT_EQ(host_window()->scripts.back(), "window.__onPinHostOverlaysDropped && window.__onPinHostOverlaysDropped();");
  set_overlay_rects(holder, app, toolbar);
  close_all_pins(holder);
  EXPECT_TRUE(store().overlay_rects.empty());
}

TEST_F(PinPush, NothingWithoutAWindow) {
  push_host_snapshot(holder, app);
  loop.drain();
  EXPECT_EQ(holder.push->pushes.load(), 0u);
}

}  // namespace
}  // namespace tarvio::pin::host
