// SPDX-License-Identifier: MIT
#include "pin/pin_window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pin/pin_cursor_poll.hpp"
#include "pin_fixture.hpp"
#include "platform/fake/pointer_motion_fake.hpp"
#include "test_support/wait.hpp"

namespace tarvio::pin::host {
namespace {

using testing::PinTest;
using Monitors = std::vector<core::capture::MonitorInfo>;

TEST(PinHostArea, UnionOfTheDisplaysAtTheFirstOnesScale) {
  EXPECT_EQ(host_area_logical({}), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(host_area_logical(Monitors{{0, 0, 2560, 1440, 1, 1.5}, {2560, 0, 1920, 1080, 2, 1.0}}),
            (Rect{0, 0, 2987, 960}));
  EXPECT_EQ(host_area_logical(Monitors{{-1920, 0, 1920, 1080, 1, 1.0}, {0, 0, 1920, 1080, 2, 1.0}}),
            (Rect{-1920, 0, 3840, 1080}));
  const Rect area{0, 0, 1920, 1080};
  EXPECT_EQ(host_window_rect(area, {}), area);
  EXPECT_EQ(host_window_rect(area, {.test_mode = true}), (Rect{760, 80, 900, 700}));
  EXPECT_EQ(host_window_rect(area, {.test_mode = true, .soak = true}), (Rect{2020, 40, 1920, 1080}));
  EXPECT_EQ(host_window_rect(area, {.test_mode = true, .on_screen = true}), area);
}

class PinWindow : public PinTest {};

TEST_F(PinWindow, ClosingKeepsAsManyAsRestorePinCountAndTheLastTakesTheWindow) {
  struct Case {
    std::int64_t keep;
    bool destroy;
    std::vector<std::string> closed;
  };
  for (const auto& c : std::vector<Case>{{0, false, {}}, {1, false, {"b"}}, {3, false, {"b", "a"}}, {3, true, {}}}) {
    edit_store([](PinStore& s) { s = PinStore{}; });
    values->settings.behavior.restorePinCount = c.keep;
    add_pin("a", {0, 0, 100, 100}, 1);
    add_pin("b", {0, 0, 100, 100}, 2);
    close_pin(holder, app, "a", c.destroy);
    close_pin(holder, app, "b", c.destroy);
    std::vector<std::string> closed;
    for (const auto& pin : store().closed_pins) closed.push_back(pin.id);
    EXPECT_EQ(closed, c.closed) << c.keep << c.destroy;
    EXPECT_FALSE(store().host_label);
    EXPECT_EQ(host_window(), nullptr);
  }
  auto closes = records("shared-pin-closed");
  EXPECT_EQ(closes[0]["remaining"], 1);
  EXPECT_EQ(closes[1]["remaining"], 0);
  EXPECT_EQ(closes.back()["destroyed"], true);
  // The window goes first, then the pin's own record.
  auto all = events();
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 3),
            (std::vector<std::string>{"pin-host-closed", "shared-pin-closed"}));
}

TEST_F(PinWindow, ClosingAnUnknownIdDoesNothing) {
  add_pin("a", {0, 0, 100, 100}, 1);
  close_pin(holder, app, "zz", false);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(pushed().empty());
}

TEST_F(PinWindow, UnpinAllClosesBottomFirstSoTheTopmostIsFirstToComeBack) {
  values->settings.behavior.restorePinCount = 3;
  add_pin("top", {0, 0, 50, 50}, 9);
  add_pin("bottom", {0, 0, 50, 50}, 4);
  add_pin("middle", {0, 0, 50, 50}, 7);
  const auto ids = pin_ids_bottom_first(holder);
  EXPECT_EQ(ids, (std::vector<std::string>{"bottom", "middle", "top"}));
  for (const auto& id : ids) close_pin(holder, app, id, false);
  EXPECT_EQ(store().closed_pins.front().id, "top");
  EXPECT_EQ(host_window(), nullptr);
}

TEST_F(PinWindow, TogglePinsFlipsTheFlagWithOrWithoutAWindow) {
  toggle_pins_visibility(holder, app);
  EXPECT_TRUE(store().hidden);
  auto first = records("pins-visibility")[0];
  EXPECT_EQ(first["hidden"], true);
  EXPECT_EQ(first["count"], 0);
  EXPECT_EQ(first["sharedHost"], true);
  add_pin("a", {0, 0, 100, 100}, 1);
  toggle_pins_visibility(holder, app);  // was hidden: shown
  toggle_pins_visibility(holder, app);
  auto ops = host_window()->taken_operations();
  std::erase_if(ops, [](const std::string& op) { return op.starts_with("outer_") || op == "scale_factor"; });
  // Shown with its shadows and shape set first, then the page reports its
  // overlays anew.
  EXPECT_EQ(ops, (std::vector<std::string>{"set_box_shadows(1)", "set_shape(0)", "show", "eval", "hide"}));
}

TEST_F(PinWindow, ClickThroughToggleAtTheCursor) {
  add_pin("a", {100, 100, 200, 100}, 1);
  app.cursor = {10, 10};  // over no pin
  toggle_pin_click_through_at_cursor(holder, app);
  EXPECT_EQ(records("pin-click-through").back()["ok"], false);
  app.cursor = {150, 150};
  toggle_pin_click_through_at_cursor(holder, app);
  EXPECT_TRUE(store().pins["a"].clickThrough);
  EXPECT_EQ(records("pin-click-through").back()["active"], true);
  // The pin under the cursor now lets it pass: the window ignores the cursor.
  EXPECT_TRUE(store().mouse_ignored);
  EXPECT_EQ(store().hover_pin_id, "a");
  // In test mode a miss takes the topmost pin.
  env.set("E2E", "1");
  app.cursor = {10, 10};
  toggle_pin_click_through_at_cursor(holder, app);
  EXPECT_FALSE(store().pins["a"].clickThrough);
}

TEST_F(PinWindow, TheDecisionSendsAndRecordsOnlyChanges) {
  add_pin("a", {0, 0, 100, 100}, 1);
  app.cursor = {500, 500};  // where the poll finds the cursor
  update_host_mouse_ignore(holder, app, HostPoint{500, 500});
  update_host_mouse_ignore(holder, app, HostPoint{600, 600});
  ASSERT_EQ(records("shared-host-mouse-ignore").size(), 1u);
  EXPECT_TRUE(host_window()->ignore_cursor);
  EXPECT_TRUE(store().cursor_poll_running);
  // From here on only the points handed in decide. A running poll could read
  // the cursor just before it moves and land that older decision after the
  // one checked below.
  holder.poll->stop_and_join();
  app.cursor = {50, 50};
  update_host_mouse_ignore(holder, app, HostPoint{50, 50});
  EXPECT_FALSE(host_window()->ignore_cursor);
  auto last = records("shared-host-mouse-ignore").back();
  EXPECT_EQ(last["ignored"], false);
  EXPECT_EQ(last["id"], "a");
  // Without a point nothing is under the cursor.
  app.cursor = {500, 500};
  update_host_mouse_ignore(holder, app, std::nullopt);
  EXPECT_TRUE(records("shared-host-mouse-ignore").back()["id"].is_null());
}

TEST_F(PinWindow, ThePollHandsBackToThePageOnceTheCursorIsOverAPin) {
  add_pin("a", {0, 0, 100, 100}, 1);
  app.cursor = {500, 500};
  update_host_mouse_ignore(holder, app, HostPoint{500, 500});
  ASSERT_TRUE(store().cursor_poll_running);
  app.cursor = {50, 50};
  ASSERT_TRUE(test_support::wait_until([&] { return !store().cursor_poll_running; }));
  EXPECT_FALSE(store().mouse_ignored);
  EXPECT_EQ(store().hover_pin_id, "a");
  loop.drain();
  EXPECT_FALSE(host_window()->ignore_cursor);
}

// The poll's stop and a decision that wants a poll race: the stop's check
// and the clearing of the running flag go together under the store lock, so
// a window that lets the cursor pass always has a poll (otherwise the pins
// could never take the cursor again).
TEST_F(PinWindow, APollThatStopsNeverLeavesAnIgnoringWindowWithoutOne) {
  holder.poll->set_interval(std::chrono::milliseconds(0));
  add_pin("a", {0, 0, 100, 100}, 1);
  app.cursor = {500, 500};
  const auto invariant_holds = [&] {
    std::lock_guard lock(holder.store->mutex);
    const auto& s = holder.store->value;
    return !(s.mouse_ignored && !s.cursor_poll_running);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  for (; rounds < 3000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    update_host_mouse_ignore(holder, app, HostPoint{50, 50});    // takes the cursor: the poll stops
    update_host_mouse_ignore(holder, app, HostPoint{500, 500});  // lets it pass: a poll must run
    for (int look = 0; look < 200; ++look) {
      ASSERT_TRUE(invariant_holds()) << "round " << rounds;
    }
  }
  EXPECT_GT(holder.poll->started(), 1);
}

// A click may follow the pointer's arrival on a pin closely: a move takes
// the decision again at once, without waiting for the poll. The watch lives
// as long as the host window.
TEST_F(PinWindow, APointerMoveSwitchesTheWindowAtOnce) {
  {
    std::lock_guard lock(holder.store->mutex);
    ASSERT_TRUE(ensure_host_window(holder, app, holder.store->value));
  }
  loop.drain();
  ASSERT_EQ(platform::fake::pointer_motion_watches(), 1);
  add_pin("a", {0, 0, 100, 100}, 1);
  update_host_mouse_ignore(holder, app, HostPoint{500, 500});
  ASSERT_TRUE(host_window()->ignore_cursor);
  holder.poll->stop_and_join();  // only the moves decide from here on

  platform::fake::move_pointer({600, 600});  // still beside the pin
  EXPECT_TRUE(host_window()->ignore_cursor);
  platform::fake::move_pointer({50, 50});
  EXPECT_FALSE(host_window()->ignore_cursor);
  EXPECT_EQ(store().hover_pin_id, "a");
  // A jump off the pin gives the page no move to report: the watch hands
  // the pointer back to the desktop itself.
  app.cursor = {500, 500};
  platform::fake::move_pointer({500, 500});
  EXPECT_TRUE(host_window()->ignore_cursor);
  EXPECT_FALSE(store().hover_pin_id);
  // The page's last move over the pin comes after that: the pointer is no
  // longer there, and the window goes on letting it pass.
  update_host_mouse_ignore_from_page(holder, app, HostPoint{50, 50});
  EXPECT_TRUE(host_window()->ignore_cursor);
  app.cursor = {60, 60};
  update_host_mouse_ignore_from_page(holder, app, HostPoint{50, 50});
  EXPECT_FALSE(host_window()->ignore_cursor);

  on_host_window_destroyed(holder, host_window()->instance_id());
  EXPECT_EQ(platform::fake::pointer_motion_watches(), 0);
}

TEST_F(PinWindow, ALateDestroyReportOfAnEarlierWindowChangesNothing) {
  add_pin("a", {0, 0, 100, 100}, 1);
  const auto current = host_window()->instance_id();
  on_host_window_destroyed(holder, current + 1000);
  EXPECT_EQ(store().pins.size(), 1u);
  on_host_window_destroyed(holder, current);
  EXPECT_TRUE(store().pins.empty());
  EXPECT_FALSE(store().host_label);
  EXPECT_EQ(records("pin-host-closed").back()["count"], 1);
}

TEST_F(PinWindow, ALeftOverWindowIsTakenOverInsteadOfBlockingEveryPin) {
  platform::WindowOptions options;
  options.label = "pin-host";
  auto orphan = app.build_window(options);
  ASSERT_TRUE(orphan);
  {
    std::lock_guard lock(holder.store->mutex);
    ASSERT_TRUE(ensure_host_window(holder, app, holder.store->value));
  }
  EXPECT_EQ(store().host_label, "pin-host");
  EXPECT_EQ(store().host_instance, (*orphan)->instance_id());
  loop.drain();
  EXPECT_TRUE(host_window()->visible);
}

TEST_F(PinWindow, TheNewWindowIsBuiltHiddenTransparentAndShownWhenItsPageHasLoaded) {
  {
    std::lock_guard lock(holder.store->mutex);
    ASSERT_TRUE(ensure_host_window(holder, app, holder.store->value));
  }
  auto window = host_window();
  ASSERT_TRUE(window);
  const auto& o = window->options;
  EXPECT_EQ(o.url, "/pin-host/index.html");
  EXPECT_FALSE(o.visible || o.decorations || o.resizable);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.skip_taskbar);
  EXPECT_EQ((Rect{static_cast<std::int64_t>(*o.x), static_cast<std::int64_t>(*o.y),
                  static_cast<std::int64_t>(o.width), static_cast<std::int64_t>(o.height)}),
            (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(records("pin-host-created").size(), 1u);
  o.on_load_finished(*window);
  EXPECT_TRUE(window->visible);
  // Shaped before it is shown: unshaped, the transparent window would show
  // black without a compositor, and what its page drew before with one.
  auto ops = window->taken_operations();
  EXPECT_LT(std::find(ops.begin(), ops.end(), "set_shape(0)") - ops.begin(),
            std::find(ops.begin(), ops.end(), "show") - ops.begin());
}

}  // namespace
}  // namespace tarvio::pin::host
