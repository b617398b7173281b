// SPDX-License-Identifier: MIT
#include "velmora/tray_menu.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace tm = velmora::tray_menu;
using tm::Monitor;
using tm::PhysicalPoint;
using tm::PhysicalSize;
using tm::Position32;

// Tests the tray menu's placement, showing, resizing, hiding and recovery without a real window.
// Pure placement maths is checked by table, while FakeWindow and sets of callback ports record the
// order of calls and inject failures. Showing places the window and hands a WatchdogContext to a
// watchdog, which later compares it with the global heartbeat and generation counters to decide on
// a rebuild. Those counters persist between tests, so expectations on the generation are relative
// to its current value.
constexpr Monitor kFullHd{0, 0, 1920, 1080, 1.0};

TEST(TrayMenuPlacement, StaysInsideTheMonitor) {
  struct Case {
    const char* name;
    PhysicalPoint cursor;
    std::optional<Monitor> monitor;
    std::optional<PhysicalSize> outer;
    Position32 expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A menu that would cross the right edge is moved to 4 pixels inside it: 1920 - 292 - 4 = 1624.
  // The bottom keeps a band of 48 pixels free, so y = 718 still fits (718 + 314 = 1032 = 1080 -
  // 48). From 719 on the menu opens above the cursor with a gap of 8: 719 - 314 - 8 = 397. Size
  // and band grow with the scale, the margins of 4 and 8 don't: at 1.5, 898 - 471 - 8 = 419.
  const std::vector<Case> cases = {
      {"room on both sides", {100, 100}, kFullHd, PhysicalSize{292, 314}, {100, 100}},
      {"bottom-right corner", {1800, 1050}, kFullHd, PhysicalSize{292, 314}, {1624, 728}},
      {"exactly at the right edge", {1628, 100}, kFullHd, PhysicalSize{292, 314}, {1628, 100}},
      {"one past the right edge", {1629, 100}, kFullHd, PhysicalSize{292, 314}, {1624, 100}},
      {"exactly at the bottom band", {100, 718}, kFullHd, PhysicalSize{292, 314}, {100, 718}},
      {"into the bottom band", {100, 719}, kFullHd, PhysicalSize{292, 314}, {100, 397}},
      // Scale 1.5, no outer size: the menu is 438 x 471 and the band is 72.
      {"scale 1.5 fits", {2000, 897}, Monitor{1920, 0, 2560, 1440, 1.5}, std::nullopt, {2000, 897}},
      {"scale 1.5 opens above", {2000, 898}, Monitor{1920, 0, 2560, 1440, 1.5}, std::nullopt, {2000, 419}},
      {"scale 1.5 right edge", {4100, 10}, Monitor{1920, 0, 2560, 1440, 1.5}, std::nullopt, {4038, 10}},
      {"no monitor keeps the cursor", {1800, 1050}, std::nullopt, std::nullopt, {1800, 1050}},
      {"fractional cursor truncates", {100.9, -3.7}, kFullHd, PhysicalSize{292, 314}, {100, -3}},
      {"not a number becomes 0", {nan, 5}, std::nullopt, std::nullopt, {0, 5}},
      {"saturates", {1e12, -1e12}, std::nullopt, std::nullopt,
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size 292 x 314 is in logical units and is used, times the scale, only when the outer
    // size is unknown.
    EXPECT_EQ(tm::menu_position(c.cursor, c.monitor, c.outer, 292, 314), c.expected);
  }
}

// Records what the menu did to its window; any query can be made to fail.
struct FakeWindow : tm::MenuWindow {
  // Moves, resizes, showing, hiding and focusing are logged; queries are not, so an empty list
  // means the window was left untouched.
  std::vector<std::string> calls;
  std::optional<Monitor> monitor = kFullHd;
  bool monitor_fails = false;
  bool size_fails = false;
  bool move_fails = false;
  bool resize_fails = false;
  // Together with the position below this puts the bottom edge at 500 + 314 = 814, which the
  // resize tests rely on.
  PhysicalSize size{292, 314};
  PhysicalPoint position{200, 500};
  double scale = 1.0;

  platform::Result<std::optional<Monitor>> current_monitor() override {
    if (monitor_fails) return platform::fail(platform::ErrorCode::Failed, "no monitor query");
    return monitor;
  }
  platform::Result<PhysicalSize> outer_size() override {
    if (size_fails) return platform::fail(platform::ErrorCode::Failed, "size query failed");
    return size;
  }
  platform::Result<PhysicalPoint> outer_position() override { return position; }
  platform::Result<double> scale_factor() override { return scale; }
  platform::Result<void> set_physical_position(std::int32_t x, std::int32_t y) override {
    // The call is logged before the failure is returned, so a failed move still appears in the
    // list.
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    if (move_fails) return platform::fail(platform::ErrorCode::Failed, "move failed");
    return {};
  }
  platform::Result<void> set_logical_size(double w, double h) override {
    calls.push_back("size " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
    if (resize_fails) return platform::fail(platform::ErrorCode::Failed, "resize failed");
    return {};
  }
  platform::Result<void> set_logical_position(double x, double y) override {
    calls.push_back("park " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    // Parking and hiding fail every time, so a test that expects both calls also proves that their
    // errors are ignored.
    return platform::fail(platform::ErrorCode::Failed, "ignored");
  }
  platform::Result<void> show() override {
    calls.push_back("show");
    return {};
  }
  platform::Result<void> hide() override {
    calls.push_back("hide");
    return platform::fail(platform::ErrorCode::Failed, "ignored");
  }
  platform::Result<void> set_focus() override {
    calls.push_back("focus");
    return {};
  }
};

TEST(TrayMenuShow, PlacesShowsAndFocusesWhateverFails) {
  {
    FakeWindow window;
    tm::show_at_cursor(PhysicalPoint{1800, 1050}, window, 292, 314);
    // The window is moved before it is shown, so it doesn't flash up at its old place.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 1624,728", "show", "focus"}));
  }
  {
    FakeWindow window;  // cursor unknown: nothing happens
    tm::show_at_cursor(platform::fail(platform::ErrorCode::Failed, "no pointer"), window, 292, 314);
    EXPECT_TRUE(window.calls.empty());
  }
  {
    FakeWindow window;  // monitor query fails: stay at the cursor; move failure does not stop the rest
    window.monitor_fails = true;
    window.move_fails = true;
    tm::show_at_cursor(PhysicalPoint{1800, 1050}, window, 292, 314);
    // Without a monitor there is nothing to keep the menu inside, so the cursor position is used
    // as it is.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 1800,1050", "show", "focus"}));
  }
  {
    FakeWindow window;  // outer size unknown: spec size times the scale
    window.size_fails = true;
    window.monitor = Monitor{0, 0, 1000, 1000, 2.0};
    tm::show_at_cursor(PhysicalPoint{500, 100}, window, 292, 314);
    // The scale 2 makes the menu 584 wide; 500 + 584 exceeds 1000, so x becomes 1000 - 584 - 4 =
    // 412.
    EXPECT_EQ(window.calls.front(), "move 412,100");
  }
}

TEST(TrayMenuShow, OpensFitsAndStartsOneWatchdogPerShowing) {
  FakeWindow window;
  std::vector<std::string> scripts;
  std::vector<tm::WatchdogContext> watchdogs;
  bool fit_fails = false;
  // The ports are, in order, the window lookup, the cursor query, the script runner and the
  // watchdog start.
  tm::ShowPorts ports{
      [&]() -> tm::MenuWindow* { return &window; },
      []() -> platform::Result<PhysicalPoint> { return PhysicalPoint{100, 100}; },
      [&](std::string_view script) -> platform::Result<void> {
        scripts.emplace_back(script);
        if (fit_fails) return platform::fail(platform::ErrorCode::Failed, "no web view");
        return {};
      },
      [&](const tm::WatchdogContext& context) { watchdogs.push_back(context); },
  };
  // Taken before the showing, so that the recorded time can be checked against a lower bound.
  auto before = tm::unix_time_ms();
  tm::show_tray_menu(ports);
  fit_fails = true;  // the watchdog still starts
  tm::show_tray_menu(ports);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"move 100,100", "show", "focus", "move 100,100", "show", "focus"}));
  // The script tests for the function before calling it, so a page that hasn't defined it yet does
  // nothing instead of throwing.
  EXPECT_EQ(scripts, (std::vector<std::string>(2, "window.__qzTrayFit && window.__qzTrayFit();")));
  ASSERT_EQ(watchdogs.size(), 2u);
  EXPECT_GE(watchdogs[0].shown_at_ms, before);
  // Showing leaves the generation alone; only a successful rebuild raises it.
  EXPECT_EQ(watchdogs[0].generation, tm::tray_menu_generation.load());

  // No window: nothing is shown and no watchdog starts.
  ports.find_window = [] { return static_cast<tm::MenuWindow*>(nullptr); };
  tm::show_tray_menu(ports);
  EXPECT_EQ(watchdogs.size(), 2u);
}

TEST(TrayMenuHide, HidesAndParksIgnoringFailures) {
  FakeWindow window;
  tm::hide_tray_menu(&window);
  // The window is moved far off the desktop even though hiding reported a failure.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "park -32000,-32000"}));
  // A null window is accepted and ignored.
  tm::hide_tray_menu(nullptr);
}

TEST(TrayMenuResize, KeepsTheBottomEdgeAndCountsAsHeartbeat) {
  {
    FakeWindow window;
    ASSERT_TRUE(tm::resize_tray_menu(window, 292, 300, 1000));
    // The bottom edge stays at 814, so a height of 300 moves the top to 514. The resize comes
    // first, then the move.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"size 292x300", "move 200,514"}));
    EXPECT_EQ(tm::tray_menu_heartbeat.load(), 1000);
  }
  {
    FakeWindow window;  // |dy| = 0.4: no move
    // The new top would be 814 - 314.4 = 499.6, too close to 500 to be worth a move.
    ASSERT_TRUE(tm::resize_tray_menu(window, 292, 314.4, 1001));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"size 292x314"}));
  }
  {
    FakeWindow window;  // a failed query fails the call, after the heartbeat
    window.size_fails = true;
    auto result = tm::resize_tray_menu(window, 292, 300, 1002);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "size query failed");
    // The query comes before the resize, so its failure leaves the window as it was. The heartbeat
    // still counts, because the request itself shows that the page is alive.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(tm::tray_menu_heartbeat.load(), 1002);
  }
  {
    FakeWindow window;
    window.resize_fails = true;
    EXPECT_FALSE(tm::resize_tray_menu(window, 292, 300, 1003));
    // After a failed resize there is no move, which would otherwise shift a menu that kept its old
    // height.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"size 292x300"}));
  }
  // The new height is logical and is scaled first: 500 + 471 - 300 * 1.5 = 521.
  EXPECT_EQ(tm::bottom_anchored_y(500, 471, 300, 1.5), 521);
  // A shift of exactly 0.5 is still ignored.
  EXPECT_EQ(tm::bottom_anchored_y(500, 314, 313.5, 1.0), std::nullopt);
  // The shift of 0.6 is over the limit, but 500.6 is truncated to 500, so the result is a position
  // equal to the old one and not nullopt.
  EXPECT_EQ(tm::bottom_anchored_y(500, 314, 313.4, 1.0), 500);
}

TEST(TrayMenuWatchdog, RebuildsOnlyAStalePage) {
  struct Case {
    const char* name;
    std::int64_t heartbeat_offset;  // relative to the showing
    std::uint64_t generation_step;  // rebuilds since the showing
    int recreates;
  };
  // Only a heartbeat older than the showing is stale; an equal timestamp counts as alive. In the
  // last row the page is stale too, but the changed generation shows that a rebuild has already
  // happened, and a second one would destroy the new window.
  const std::vector<Case> cases = {
      {"no heartbeat since the showing", -1, 0, 1},
      {"heartbeat in the same millisecond", 0, 0, 0},
      {"heartbeat after the showing", 250, 0, 0},
      {"another watchdog already rebuilt", -1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The showing time is an arbitrary base for the offsets, and the generation is read afresh
    // because earlier rows may have raised it.
    tm::WatchdogContext context{5'000'000, tm::tray_menu_generation.load()};
    std::vector<std::chrono::milliseconds> slept;
    int recreates = 0;
    // The counters change inside the sleep, so a watchdog that read them before waiting would
    // decide on old values and fail the test.
    auto sleep = [&](std::chrono::milliseconds ms) {
      slept.push_back(ms);
      // The world moves on while the watchdog sleeps.
      tm::tray_menu_heartbeat.store(context.shown_at_ms + c.heartbeat_offset);
      tm::tray_menu_generation.fetch_add(c.generation_step);
    };
    tm::watchdog(context, sleep, [&] { ++recreates; });
    // Exactly one wait of three seconds, with no polling in between.
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
    EXPECT_EQ(recreates, c.recreates);
  }
}

TEST(TrayMenuRecreate, DestroysWaitsBuildsAndCountsTheGeneration) {
  int exists_checks_left = 3;  // the window goes away after three looks
  std::vector<std::string> calls;
  tm::RecreatePorts ports{
      [&] { return exists_checks_left-- > 0 || calls.back() == "build"; },
      [&]() -> platform::Result<void> {
        calls.push_back("destroy");
        // A failed destroy doesn't stop the rebuild; what counts is whether the window is gone.
        return platform::fail(platform::ErrorCode::Failed, "destroy failed is only logged");
      },
      [&]() -> platform::Result<void> {
        calls.push_back("build");
        return {};
      },
      [&] { calls.push_back("show"); },
      [&](std::chrono::milliseconds ms) { calls.push_back("sleep " + std::to_string(ms.count())); },
  };
  auto before = tm::tray_menu_generation.load();
  tm::recreate(ports);
  // The build waits until the window has disappeared, since the old one still holds the label, and
  // showing comes last.
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy", "sleep 10", "sleep 10", "build", "show"}));
  EXPECT_EQ(tm::tray_menu_generation.load(), before + 1);

  // A window that never goes: 100 looks, then the build fails and the
  // generation stays.
  calls.clear();
  int sleeps = 0;
  ports.window_exists = [] { return true; };
  // This replacement only counts, so the list below holds just what destroy and show record.
  ports.sleep = [&](std::chrono::milliseconds) { ++sleeps; };
  ports.build = [&]() -> platform::Result<void> { return platform::fail(platform::ErrorCode::Failed, "label taken"); };
  tm::recreate(ports);
  // At 10 ms each the wait is limited to about one second, after which the build is tried anyway.
  EXPECT_EQ(sleeps, 100);
  // There is no "show" after the failed build.
  EXPECT_EQ(calls, std::vector<std::string>{"destroy"});
  EXPECT_EQ(tm::tray_menu_generation.load(), before + 1);
}

TEST(TrayMenuClock, UnixMillisecondsNeverNegative) {
  using namespace std::chrono;
  // The 999 microseconds are cut off, not rounded up to 1235.
  EXPECT_EQ(tm::unix_time_ms(system_clock::time_point{} + milliseconds(1234) + microseconds(999)), 1234);
  // A clock set before 1970 gives 0 instead of a negative time.
  EXPECT_EQ(tm::unix_time_ms(system_clock::time_point{} - seconds(5)), 0);
}

}  // namespace
