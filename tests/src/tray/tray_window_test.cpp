// SPDX-License-Identifier: MIT
// The tray menu over the application's windows: building, opening from the
// tray icon, hiding, the rebuild, and the two page commands.
#include "tray/tray_window.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/global_shortcuts_fake.hpp"
#include "platform/fake/tray_icon_fake.hpp"
#include "app/lib.hpp"
#include "tray/tray_commands.hpp"
#include "tray/tray_host.hpp"

namespace tarvio::tray::window {
namespace {

using platform::fake::FakeApp;
using platform::fake::FakeWindow;
namespace menu = velmora::tray_menu;

// The set-up steps as these tests read them: an error text or nothing.
const core::Actions kNoActions{[](std::string_view) {}, [] {}};

// The built window is dropped here; the tests fetch it from the app by its label, "tray-menu".
std::optional<std::string> build_tray_menu_window(platform::App& app) {
  if (auto built = build_window(app, kTrayMenuSpec); !built) return built.error().message;
  return std::nullopt;
}

// Although kNoActions does nothing, a right press on this icon still opens the menu window,
// because tray::host ties that to the app.
platform::Result<void> build_tray_icon(platform::App& app) { return tray::host::build_tray_icon(app, kNoActions); }

// The app goes unused: registrations land in the facility behind tray::host::global_shortcuts(),
// which is where the tests count them.
std::optional<std::string> register_hotkeys(platform::App&, const core::config::HotkeySettings& hotkeys) {
  if (auto registered = tray::host::register_hotkeys(hotkeys, kNoActions.dispatch); !registered) {
    return hotkeys::diagnostic(registered.error());
  }
  return std::nullopt;
}

// Notes the exit codes instead of ending the process, so "quit" can be tested without stopping the
// test run.
class RecordingProcess final : public platform::ProcessPlugin {
 public:
  void exit(int code) override { exits.push_back(code); }
  void restart() override {}
  std::vector<int> exits;
};

// Each test gets its own FakeApp, but the heartbeat and the generation are globals that carry over
// from test to test. Tests therefore store a known heartbeat first and compare the generation with
// a value read beforehand.
class TrayMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // No showing here may trigger a rebuild: a heartbeat from the future
    // keeps every watchdog quiet.
    menu::tray_menu_heartbeat.store(std::numeric_limits<std::int64_t>::max());
    // The plugin is shared with the app, so a test can read the recorded exits while the app calls
    // it.
    app.plugins().add(process);
  }
  std::shared_ptr<FakeWindow> built() {
    // EXPECT, since ASSERT would need a function that returns void.
    EXPECT_EQ(build_tray_menu_window(app), std::nullopt);
    auto window = app.fake_window("tray-menu");
    // Gives the fake a fixed size, because the expected positions below are worked out from 292 by
    // 314.
    window->size = {292, 314};
    return window;
  }
  // Calls the handler directly instead of looking it up by name, so the command name in the call
  // can stay empty.
  core::commands::Answer run(core::commands::Handler handler, std::string label, std::vector<core::commands::ArgValue> args) {
    core::commands::Call call{app, "", std::move(label), std::move(args)};
    return handler(call);
  }

  FakeApp app;
  std::shared_ptr<RecordingProcess> process = std::make_shared<RecordingProcess>();
};

TEST_F(TrayMenu, BuiltHiddenFramelessOnTopWithoutFocusOrTaskbarEntry) {
  auto window = built();
  const auto& options = window->options;
  EXPECT_EQ(options.url, "/tray-menu/index.html");
  EXPECT_EQ(options.title, "tray-menu");
  EXPECT_EQ(options.width, 292);
  EXPECT_EQ(options.height, 314);
  // One flag that is true fails the whole line, and the message does not tell which.
  EXPECT_FALSE(options.visible || options.resizable || options.decorations || options.focused || options.shadow);
  EXPECT_TRUE(options.transparent && options.always_on_top && options.skip_taskbar);
  // A second build under the same label is the framework's error.
  EXPECT_NE(build_tray_menu_window(app), std::nullopt);
}

TEST_F(TrayMenu, RightPressOnTheIconOpensTheMenuAtTheCursorWithThePressTime) {
  auto window = built();
  app.cursor = {1800, 1050};
  ASSERT_TRUE(build_tray_icon(app));
  // The cast is unchecked and holds only where tray_icons() returns the fake.
  auto& icons = static_cast<platform::FakeTrayIcon&>(tray::host::tray_icons());
  platform::TrayIconEvent release{platform::TrayEventKind::Click, platform::TrayButton::Right,
                                  platform::TrayButtonState::Up, 0, 0, 41};
  ASSERT_TRUE(icons.emit("main-tray", release));
  EXPECT_TRUE(window->taken_operations().empty());

  platform::TrayIconEvent press = release;
  press.state = platform::TrayButtonState::Down;
  // Differs from the 41 of the release, so set_focus_at(42) proves that the time of the press is
  // the one passed on.
  press.time = 42;
  ASSERT_TRUE(icons.emit("main-tray", press));
  auto operations = window->taken_operations();
  // The order matters: the window is moved before it is shown, so it does not flash up at its old
  // place, and it takes the focus once visible. With a size of 292 by 314 the menu ends at 1624 +
  // 292 = 1916 and 728 + 314 = 1042, so it opens upwards from the cursor at 1050.
  std::vector<std::string> expected{"current_monitor", "outer_size", "set_physical_position(1624,728)", "show",
                                    "set_focus_at(42)", "eval"};
  EXPECT_EQ(operations, expected);
  EXPECT_EQ(window->scripts, std::vector<std::string>{std::string(menu::kFitScript)});
}

TEST_F(TrayMenu, WithoutTheWindowARightPressOnlyLogs) {
  // No window was built, and the press must not create one as a side effect.
  tray::host::tray_actions(app, kNoActions).show_tray_menu({});
  EXPECT_TRUE(app.window_labels().empty());
}

TEST_F(TrayMenu, FocusLossHidesAndParksOnlyTheMenu) {
  auto window = built();
  platform::WindowEvent gained{platform::WindowEventKind::Focused, true};
  app::on_window_event(app, *window, gained);
  EXPECT_TRUE(window->taken_operations().empty());

  platform::WindowEvent lost{platform::WindowEventKind::Focused, false};
  app::on_window_event(app, *window, lost);
  EXPECT_EQ(window->taken_operations(),
            (std::vector<std::string>{"hide", "set_logical_position(-32000,-32000)"}));

  platform::WindowOptions other_options;
  other_options.label = "settings";
  (void)app.build_window(other_options);
  auto other = app.fake_window("settings");
  // Calls the tray's own handler instead of app::on_window_event, because its result is checked:
  // false for a window that is not the menu.
  EXPECT_FALSE(on_window_event(app, *other, lost));
  EXPECT_TRUE(other->taken_operations().empty());
}

// Alt+F4 on the open menu: the window must stay (hidden and parked), or the
// tray's Preferences and Quit are gone for the rest of the run.
TEST_F(TrayMenu, WindowManagerCloseHidesTheMenuInsteadOfDestroyingIt) {
  auto window = built();
  platform::WindowEvent close;
  close.kind = platform::WindowEventKind::CloseRequested;
  app::on_window_event(app, *window, close);
  // The handler answers through the event itself, so the event is a local that it can change.
  EXPECT_TRUE(close.prevent_close);
  EXPECT_EQ(window->taken_operations(),
            (std::vector<std::string>{"hide", "set_logical_position(-32000,-32000)"}));
  EXPECT_EQ(app.window("tray-menu"), window);
}

TEST_F(TrayMenu, RebuildReplacesTheWindowRaisesTheGenerationAndShowsIt) {
  auto old = built();
  app.cursor = {100, 100};
  // Read before the rebuild, since earlier tests may have raised the counter already.
  auto generation = menu::tray_menu_generation.load();
  recreate(app, kTrayMenuSpec);
  EXPECT_TRUE(old->destroyed);
  auto fresh = app.fake_window("tray-menu");
  ASSERT_NE(fresh, nullptr);
  // The test still holds the old window, so its address cannot be reused and the comparison is
  // meaningful.
  ASSERT_NE(fresh, old);
  EXPECT_EQ(menu::tray_menu_generation.load(), generation + 1);
  EXPECT_TRUE(fresh->visible);
  EXPECT_EQ(fresh->position, (platform::Position{100, 100}));
  EXPECT_TRUE(fresh->scripts.empty());  // the new page reports its size when it loads
}

TEST_F(TrayMenu, TrayCommandTable) {
  struct Case {
    const char* action;
    std::vector<int> exits;
    bool hidden;
  };
  // The last field tells whether the first window operation must be "hide". It is false for
  // "quit", which exits at once, and for the two misspelt actions, which touch nothing.
  for (const Case& c : {Case{"quit", {0}, false}, Case{"hide", {}, true}, Case{"preferences", {}, true},
                        Case{"snip", {}, true}, Case{"Quit", {}, false}, Case{" quit", {}, false}}) {
    // A new app for each case keeps exits and window operations from adding up over the table.
    FakeApp fresh_app;
    auto fresh_process = std::make_shared<RecordingProcess>();
    fresh_app.plugins().add(fresh_process);
    ASSERT_TRUE(build_window(fresh_app, kTrayMenuSpec));
    core::commands::Call call{fresh_app, "tray_command", "tray-menu", {std::string(c.action)}};
    auto answer = tray::handlers::tray_command(call);
    // An unknown action is no error for the page: it gets the same null answer as a known one.
    ASSERT_TRUE(answer) << c.action;
    EXPECT_TRUE(answer->is_null()) << c.action;
    EXPECT_EQ(fresh_process->exits, c.exits) << c.action;
    auto operations = fresh_app.fake_window("tray-menu")->taken_operations();
    EXPECT_EQ(!operations.empty() && operations.front() == "hide", c.hidden) << c.action;
  }
}

TEST_F(TrayMenu, ResizeKeepsTheBottomEdgeAndCountsAsHeartbeat) {
  auto window = built();
  window->position = {40, 500};
  // Replaces the far-future value from SetUp; from 0, a larger value can only come from the
  // handler.
  menu::tray_menu_heartbeat.store(0);
  auto answer = run(tray::handlers::resize_tray_menu, "tray-menu", {292.0, 300.0});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_GT(menu::tray_menu_heartbeat.load(), 0);
  EXPECT_EQ(window->size, (platform::Size{292, 300}));
  // The bottom edge was at 500 + 314 = 814, so a height of 300 needs the top at 814 - 300 = 514.
  EXPECT_EQ(window->position, (platform::Position{40, 514}));

  // Even a resize that fails shows the page is alive, so the heartbeat must be set although the
  // error goes back to the caller.
  window->fail_operations = {"outer_size"};
  menu::tray_menu_heartbeat.store(0);
  auto refused = run(tray::handlers::resize_tray_menu, "tray-menu", {292.0, 280.0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "outer_size failed");
  EXPECT_GT(menu::tray_menu_heartbeat.load(), 0);
}

TEST(TrayHost, HotkeysAndIconForSetUpAndSettingsSave) {
  FakeApp app;
  core::config::HotkeySettings hotkeys;  // the defaults: four distinct keys
  EXPECT_EQ(register_hotkeys(app, hotkeys), std::nullopt);
  EXPECT_EQ(tray::host::global_shortcuts().registered_count(), 4u);

  auto duplicated = hotkeys;
  // The refused set leaves the four defaults registered, so the count below stays at 4.
  duplicated.pin = duplicated.snip;
  EXPECT_EQ(register_hotkeys(app, duplicated), "Duplicates");
  EXPECT_EQ(tray::host::global_shortcuts().registered_count(), 4u);

  auto& shortcuts = static_cast<platform::FakeGlobalShortcuts&>(tray::host::global_shortcuts());
  shortcuts.hold_elsewhere("F9");
  auto held = hotkeys;
  // The first three keys are free and the fourth is held, yet the count drops to 0: a failure part
  // way releases the whole set.
  held.toggleClickThrough = "F9";
  EXPECT_EQ(register_hotkeys(app, held), R"(RegisterFailed("F9"))");
  EXPECT_EQ(shortcuts.registered_count(), 0u);

  auto& icons = static_cast<platform::FakeTrayIcon&>(tray::host::tray_icons());
  ASSERT_TRUE(build_tray_icon(app));
  ASSERT_TRUE(tray::host::rebuild_tray_icon(app));
  ASSERT_TRUE(tray::host::rebuild_tray_icon(app));
  EXPECT_EQ(icons.icons().size(), 1u);
  EXPECT_EQ(icons.adds(), 3);
}

}  // namespace
}  // namespace tarvio::tray::window
