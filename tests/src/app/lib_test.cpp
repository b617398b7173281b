// SPDX-License-Identifier: MIT
#include "app/lib.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "app/actions.hpp"
#include "core/config.hpp"
#include "platform/bridge.hpp"
#include "shell/settings_window.hpp"
#include "pin/pin_host.hpp"
#include "snip/snip_state.hpp"
#include "core/state.hpp"
#include "tray/tray_host.hpp"
#include "core/app_context_protocol.hpp"
#include "platform/single_instance.hpp"
#include "shell/shell_plugins.hpp"
#include "shell/updates.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/process_log.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/thread_room.hpp"

namespace tarvio::app {
namespace {

using platform::fake::FakeApp;
using platform::fake::FakeMainLoop;
using platform::fake::FakeWindow;
using test_support::EnvGuard;
using test_support::TempDir;

// Tests how the application starts and reacts, with fake windows and a fake main loop in place of
// a desktop. Environment variables choose test mode, data folders and libraries; the builder turns
// them into plug-ins and states, and set-up then logs, reports, registers shortcuts and shows
// windows. Later cases send named actions and window events and read the operations the fake
// windows recorded. States must be registered before set-up, and variables that steer loading must
// be set before that. The application handle is shared by the whole process, so some cases rely on
// a process of their own.
TEST(TestMode, OnlyTheExactTextOneCounts) {
  EXPECT_TRUE(test_mode_from(std::string("1")));
  for (const char* off : {"", "true", "01", " 1", "1 ", "0", "yes"}) {
    EXPECT_FALSE(test_mode_from(std::string(off))) << '"' << off << '"';
  }
  EXPECT_FALSE(test_mode_from(std::nullopt));
}

// Config, runtime and settings paths all point into one temporary folder, so neither the user's
// files nor a running instance can affect the result.
TEST(Builder, PluginOrderStatesAndHandlers) {
  EnvGuard env;
  TempDir home;
  env.set("XDG_CONFIG_HOME", home.path().string());
  env.set("XDG_RUNTIME_DIR", home.path().string());
  env.set("E2E_CONFIG_PATH", (home / "config.json").string());
  env.unset("SYNC_DATA_DIR");
  const std::vector<std::string> rest = {"autostart", "dialog",    "opener",    "process", "updater",
                                         "clipboard", "deep-link", "global-shortcut"};
  // The plug-in is left out in test mode unless E2E_SINGLE_INSTANCE is exactly "1"; "true" does
  // not bring it back.
  struct Case {
    const char* e2e;
    const char* single_instance;
    bool has_single_instance;
  } cases[] = {{"0", nullptr, true}, {"1", nullptr, false}, {"1", "1", true}, {"1", "true", false}};
  for (const auto& c : cases) {
    env.set("E2E", c.e2e);
    if (c.single_instance) env.set("E2E_SINGLE_INSTANCE", c.single_instance);
    else env.unset("E2E_SINGLE_INSTANCE");
    // The third case claims the same runtime folder as the first and must again be the first
    // start, so the claim has to end with the builder of its round.
    auto made = make_builder({"tarvio_app"});
    ASSERT_TRUE(made.has_value()) << "no instance runs: this start is the first";
    auto& builder = *made;
    auto expected = rest;
    // Its place at the front is part of the check: names() is compared as an ordered list.
    if (c.has_single_instance) expected.insert(expected.begin(), "single-instance");
    EXPECT_EQ(builder.plugins.names(), expected) << "E2E=" << c.e2e;
    EXPECT_NE(builder.states->try_state<core::state::AppState>(), nullptr);
    EXPECT_NE(builder.states->try_state<snip::SnipStateHolder>(), nullptr);
    EXPECT_NE(builder.states->try_state<pin::host::PinStateHolder>(), nullptr);
    EXPECT_NE(builder.states->try_state<core::upload_queue::SyncStateHolder>(), nullptr);
    // A new pin store is empty, but stacking starts at 1 while the pin sequence starts at 0.
    const auto& pins = builder.states->state<pin::host::PinStateHolder>().store->value;
    EXPECT_TRUE(pins.pins.empty() && pins.closed_pins.empty() && !pins.host_label && !pins.hover_pin_id);
    EXPECT_EQ(pins.next_z, 1);
    EXPECT_EQ(pins.pin_seq, 0u);
    EXPECT_FALSE(pins.hidden || pins.mouse_ignored);
    const auto& snips = builder.states->state<snip::SnipStateHolder>().controller->state->value;
    EXPECT_EQ(snips.generation, 0u);
    EXPECT_FALSE(snips.active || snips.saving || snips.scrolling || snips.frozen_ready);
    EXPECT_NE(snips.scroll_session, nullptr);
    EXPECT_TRUE(builder.setup && builder.command_handler);
    EXPECT_EQ(builder.window_event_handlers.size(), 1u);
  }
}

// A later start hands its arguments over before it builds any state: it
// must not read the settings, nor open (and so rewrite) the running
// instance's outbox.
TEST(Builder, ASecondStartHandsOverBeforeOpeningAnything) {
  EnvGuard env;
  TempDir dir;
  // Test mode would leave the single-instance plug-in out, and then there would be no hand-over to
  // observe.
  env.unset("E2E");
  env.set("XDG_RUNTIME_DIR", dir.path().string());
  env.set("SYNC_DATA_DIR", (dir / "sync").string());
  env.set("E2E_CONFIG_PATH", (dir / "config.json").string());
  const auto index = dir / "sync/outbox/index.json";
  std::filesystem::create_directories(index.parent_path());
  test_support::write_file(index, "[]");
  // The time is kept as well as the text, because rewriting the same "[]" would leave the content
  // equal.
  const auto before = std::filesystem::last_write_time(index);

  std::vector<std::string> received;
  // Tasks run at once on the thread that posts them, since no main loop is here to drain a queue.
  auto running = platform::create_single_instance(
      {dir.path(), [](std::function<void()> task) { task(); }});
  // This claim plays the running instance; it must stay alive until make_builder has tried its
  // own.
  ASSERT_EQ(running->claim({"/", {"tarvio_app"}}, [&](auto argv, auto) { received = argv; }),
            platform::InstanceRole::primary);

  auto made = make_builder({"tarvio_app", "--cli", "auth", "login"});
  // An empty result means the arguments went to the other instance, so this start has nothing to
  // build.
  EXPECT_FALSE(made.has_value());
  EXPECT_EQ(received, (std::vector<std::string>{"tarvio_app", "--cli", "auth", "login"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "sync/outbox/blobs")) << "the sync engine was opened";
  EXPECT_FALSE(std::filesystem::exists(dir / "sync/sync-history.json"));
  EXPECT_EQ(test_support::read_file(index), "[]");
  EXPECT_EQ(std::filesystem::last_write_time(index), before);
}

// A non-empty variable decides first, then test mode, which gives no folder at all, then the
// roaming folder with tarvio_app/sync appended. An empty variable counts as unset: with test mode
// off it leads to /home/u/.config/tarvio_app/sync, not to an empty path.
TEST(SyncDataFolder, ChoiceTable) {
  const std::filesystem::path roaming = "/home/u/.config";
  struct Case {
    std::optional<std::string> sync_data_dir;
    bool test_mode;
    std::filesystem::path roaming;
    std::optional<std::filesystem::path> folder;
  };
  const std::vector<Case> cases = {
      {"/data/sync", false, roaming, "/data/sync"},
      {"/data/sync", true, roaming, "/data/sync"},  // the variable beats test mode
      {std::nullopt, true, roaming, std::nullopt},  // memory-only
      {"", true, roaming, std::nullopt},
      {"", false, roaming, "/home/u/.config/tarvio_app/sync"},
      {std::nullopt, false, roaming, "/home/u/.config/tarvio_app/sync"},
      {std::nullopt, false, "", "tarvio_app/sync"},  // relative to the working folder
  };
  for (const auto& c : cases) {
    auto choice = choose_sync_data_dir(c.sync_data_dir, c.test_mode, c.roaming);
    EXPECT_EQ(choice.folder, c.folder) << c.sync_data_dir.value_or("<unset>") << " " << c.test_mode;
  }
}

// The search must match a file, so a directory with the library's name is passed over and the
// result stays empty until a real file appears.
TEST(OnnxRuntime, TheResourcesSubfolderWinsAndFoldersDoNotCount) {
  TempDir dir;
  EXPECT_EQ(find_onnxruntime(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir / "libonnxruntime.so.1");  // a folder: skipped
  EXPECT_EQ(find_onnxruntime(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir / "resources");
  test_support::write_file(dir / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(find_onnxruntime(dir.path()), dir / "resources" / "libonnxruntime.so.1");
  // Both places hold a file here, so the result shows precedence and not just a successful search.
  TempDir flat;
  test_support::write_file(flat / "libonnxruntime.so.1", "elf");
  std::filesystem::create_directories(flat / "resources");
  test_support::write_file(flat / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(find_onnxruntime(flat.path()), flat / "resources" / "libonnxruntime.so.1");
}

// What counts is whether the variable exists, not whether it has text: an empty value is reported
// as Preset and left alone. Once it is unset, binding finds the library and writes its path to the
// variable.
TEST(OnnxRuntime, APresetValueIsKeptEvenWhenEmpty) {
  EnvGuard env;
  env.set("ORT_DYLIB_PATH", "");
  TempDir dir;
  test_support::write_file(dir / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(bind_onnxruntime(dir.path()).kind, OrtBinding::Kind::Preset);
  EXPECT_STREQ(std::getenv("ORT_DYLIB_PATH"), "");
  env.unset("ORT_DYLIB_PATH");
  auto bound = bind_onnxruntime(dir.path());
  EXPECT_EQ(bound.kind, OrtBinding::Kind::Bound);
  EXPECT_EQ(std::string(std::getenv("ORT_DYLIB_PATH")), (dir / "libonnxruntime.so.1").string());
}

TEST(OnnxRuntime, TheBuildFolderIsSearchedAfterTheProgramsFolder) {
  EnvGuard env;
  env.unset("ORT_DYLIB_PATH");
  TempDir program;
  TempDir build;
  std::filesystem::create_directories(build / "resources");
  // The program's resources folder exists but is empty, so the search has to go on to the build
  // folder because the file is missing.
  std::filesystem::create_directories(program / "resources");
  test_support::write_file(build / "resources" / "libonnxruntime.so.1", "elf");
  // This call sets ORT_DYLIB_PATH, which is why it is unset before the next bind; otherwise that
  // one would report Preset and not search.
  auto bound = bind_onnxruntime(program.path(), {build.path()});
  EXPECT_EQ(bound.kind, OrtBinding::Kind::Bound);
  EXPECT_EQ(bound.path, build / "resources" / "libonnxruntime.so.1");
  // A library beside the program wins over the build folder's.
  env.unset("ORT_DYLIB_PATH");
  test_support::write_file(program / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(bind_onnxruntime(program.path(), {build.path()}).path, program / "resources" / "libonnxruntime.so.1");
}

// Common ground for the window and set-up cases. The loop is declared before the app, so it is
// built first and outlives it. A test adds only what it needs: a settings window, the states and
// plug-ins, or both.
struct Shell : ::testing::Test {
  FakeMainLoop loop;
  FakeApp app;
  TempDir dir;
  EnvGuard env;

  // Builds the window through the ordinary application call, then fetches the fake behind it by
  // label, so a test can preset its flags and read its operations.
  std::shared_ptr<FakeWindow> settings_window() {
    platform::WindowOptions options;
    options.label = "settings";
    (void)app.build_window(options);
    return app.fake_window("settings");
  }

  // Supplies the states, plug-ins and log folder that set-up works with. The settings are loaded
  // during this call, so a test with its own E2E_CONFIG_PATH must set the variable first.
  void register_everything() {
    // Built with new from the returned value, which constructs the state in place; make_shared
    // would need AppState to be copyable or movable.
    app.states().manage(std::shared_ptr<core::state::AppState>(new core::state::AppState(core::config::load_app_state())));
    app.states().manage(std::make_shared<snip::SnipStateHolder>());
    app.states().manage(std::make_shared<pin::host::PinStateHolder>());
    app.states().manage(std::make_shared<shell::updates::UpdateState>());
    app.plugins().add(platform::create_pending_autostart());
    app.plugins().add(platform::create_pending_deep_link());
    app.log_dir = dir / "logs";
  }
};

// The always-on-top flag is read first so that it can be put back after being forced on between
// the two focus calls. The taskbar flag is switched on and off again, so it too ends as it began.
TEST_F(Shell, ShowSettingsWindowRunsTheFocusSequenceInOrder) {
  auto window = settings_window();
  window->minimized = true;
  window->visible = false;
  shell::show_settings_window(app);
  const std::vector<std::string> expected = {
      "is_always_on_top",        "show",      "unminimize",
      "set_focus",               "set_always_on_top(true)", "set_focus",
      "set_always_on_top(false)", "set_skip_taskbar(true)", "set_skip_taskbar(false)"};
  EXPECT_EQ(window->taken_operations(), expected);
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->minimized);
  EXPECT_FALSE(window->always_on_top);
  EXPECT_FALSE(window->skip_taskbar);
}

TEST_F(Shell, ShowSettingsWindowKeepsAlwaysOnTopAndGoesOnAfterFailures) {
  auto window = settings_window();
  window->always_on_top = true;
  // A failing step must not end the sequence: with set_focus failing twice, all nine operations
  // are still recorded.
  window->fail_operations = {"show", "unminimize", "set_focus"};
  shell::show_settings_window(app);
  auto operations = window->taken_operations();
  ASSERT_EQ(operations.size(), 9u);
  // Index 6 is the restoring step. It passes true here because the window was on top before, where
  // the previous test expects false.
  EXPECT_EQ(operations[6], "set_always_on_top(true)");
  EXPECT_TRUE(window->always_on_top);
  EXPECT_FALSE(window->skip_taskbar);
}

// The function works on an existing window and does not create one when the label is unknown.
TEST_F(Shell, ShowSettingsWindowWithoutTheWindowDoesNothing) {
  shell::show_settings_window(app);
  EXPECT_EQ(app.window("settings"), nullptr);
  EXPECT_TRUE(app.window_labels().empty());
}

TEST_F(Shell, ActionsBeforeSetUpAreDropped) {
  // A fresh process: the handle slot is empty.
  ASSERT_EQ(app_handle(), nullptr);
  // The window exists, so an empty record shows that the action was dropped for want of a handle
  // and not for want of a window.
  auto window = settings_window();
  dispatch_action("preferences");
  EXPECT_TRUE(window->taken_operations().empty());
}

TEST_F(Shell, ActionTableAfterSetUp) {
  register_everything();
  auto window = settings_window();
  set_app_handle(&app);
  // Names are matched exactly: a capital letter, a trailing space or a missing last letter makes
  // the action unknown, and unknown names touch no window.
  for (const char* name : {"Snip", "snip ", "", "preference", "quit"}) {
    dispatch_action(name);
  }
  EXPECT_TRUE(window->taken_operations().empty());
  for (const char* name : {"snip", "pin", "toggle-pins", "toggle-click-through"}) {
    dispatch_action(name);  // subsystems not in this build: logged, nothing else
  }
  EXPECT_TRUE(window->taken_operations().empty());
  dispatch_action("preferences");
  // The first step of the focus sequence shows that the action reached show_settings_window.
  EXPECT_EQ(window->taken_operations().front(), "is_always_on_top");
}

// The handler gives its answer in the event: prevent_close keeps the settings window alive,
// minimized. The same request for an overlay is left alone, so that window may close.
TEST_F(Shell, WindowManagerCloseMinimizesTheSettingsWindowOnly) {
  auto settings = settings_window();
  platform::WindowOptions other_options;
  other_options.label = "overlay-1";
  (void)app.build_window(other_options);
  auto other = app.fake_window("overlay-1");

  platform::WindowEvent close;
  close.kind = platform::WindowEventKind::CloseRequested;
  on_window_event(app, *settings, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_TRUE(settings->minimized);

  platform::WindowEvent other_close;
  other_close.kind = platform::WindowEventKind::CloseRequested;
  on_window_event(app, *other, other_close);
  EXPECT_FALSE(other_close.prevent_close);
}

TEST_F(Shell, SetUpReportsMainReadyThenReadyAndShowsTheGuardedSettingsWindow) {
  register_everything();
  auto window = settings_window();
  // Names the file to which set-up appends its events, one JSON object per line.
  env.set("E2E_REPORT", (dir / "report.jsonl").string());
  env.unset("E2E");
  // The slots are set once per process; ctest runs each case in its own.
  const bool fresh = app_handle() == nullptr;
  ASSERT_TRUE(setup(app));
  if (fresh) {
    EXPECT_EQ(app_handle(), &app);
    EXPECT_EQ(pin_host_app_handle(), &app);
  }

  auto text = test_support::read_file(dir / "report.jsonl");
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  // The count is exact, so an extra event fails the test as much as a lost one; main-ready has to
  // come before ready.
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(lines[0]["event"], "main-ready");
  EXPECT_EQ(lines[1]["event"], "ready");
  EXPECT_EQ(lines[1]["hotkeyOk"], true);
  auto tray_menu = app.fake_window("tray-menu");
  ASSERT_NE(tray_menu, nullptr);
  // The tray menu window is created ahead of use and stays hidden.
  EXPECT_FALSE(tray_menu->visible);
  EXPECT_TRUE(tray::host::tray_icons().contains(tray::kTrayId));
  EXPECT_EQ(tray::host::global_shortcuts().registered_count(), 4u);

  auto operations = window->taken_operations();
  // The guard script has to run before the window is shown, so the page is never visible without
  // it.
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0], "eval");
  EXPECT_EQ(operations[1], "show");
  EXPECT_EQ(window->scripts.front(), platform::kContextMenuGuardScript);
}

// The single instance is claimed before logging runs; a claim that failed
// (a lock folder made by another user, say) is logged at set-up, not lost.
TEST_F(Shell, SetUpLogsWhyTheSingleInstanceIsOff) {
  register_everything();
  process_log::folder();
  // The lock folder does not exist, which makes the claim fail.
  auto single = std::make_shared<shell::plugins::SingleInstanceShell>([&](platform::PostToMain post) {
    return platform::create_single_instance({dir / "no such folder", std::move(post)});
  });
  // The failed claim happens before set-up, so the plug-in has to hold on to the reason until
  // logging runs.
  ASSERT_FALSE(single->claim({"/", {"tarvio_app"}}, [](auto&, auto&) {}));
  app.plugins().add(single);
  ASSERT_TRUE(setup(app));
  const auto log = process_log::wait_for("single instance unavailable");
  EXPECT_NE(log.find("WARN tarvio_app_lib: single instance unavailable; later starts will not hand over err="),
            std::string::npos)
      << log;
  // The text is part of the folder's path, so finding it shows that the logged error names the
  // place that failed.
  EXPECT_NE(log.find("no such folder"), std::string::npos) << log;
}

// The settings file is read before logging runs; why it gave the defaults is
// logged at set-up.
TEST_F(Shell, SetUpLogsAnUnreadableSettingsFile) {
  env.set("E2E_CONFIG_PATH", (dir / "config.json").string());
  // The link leads to a device that never reaches its end. The loader has to reject it by file
  // type, since reading it through would not finish.
  std::filesystem::create_symlink("/dev/zero", dir / "config.json");
  register_everything();
  process_log::folder();
  ASSERT_TRUE(setup(app));
  const auto log = process_log::wait_for("settings file unreadable");
  EXPECT_NE(log.find("WARN tarvio_app_lib: settings file unreadable, using defaults path=" +
                     (dir / "config.json").string() + " err=not a regular file"),
            std::string::npos)
      << log;
}

// The snip watchdog and the cancel-on-blur thread guard the frozen displays:
// when one cannot be started the program stops rather than run without it.
TEST_F(Shell, SetUpStopsWhenTheSnipWatchdogCannotStart) {
  // This style starts the test binary again for the child instead of continuing from a bare fork,
  // which would copy only the calling thread of a process that may have several.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  register_everything();
  EXPECT_DEATH(
      {
        test_support::leave_no_room_for_new_threads();
        (void)setup(app);
      },
      "spawn snip watchdog thread");
}

// The blur look is a main-loop timer, not a thread: it needs nothing that
// could fail to start, and test mode never schedules it.
TEST_F(Shell, AnOverlayFocusLossSchedulesOneBlurLookOutsideTestMode) {
  // No file is written at this path, so the defaults apply.
  env.set("E2E_CONFIG_PATH", (dir / "config.json").string());  // cancelOnBlur on
  register_everything();
  platform::WindowOptions options;
  options.label = "overlay-1";
  (void)app.build_window(options);
  auto overlay = app.fake_window("overlay-1");
  const platform::WindowEvent lost{platform::WindowEventKind::Focused, false};
  // One app serves both rounds, so test mode has to be looked up when the event arrives and not
  // remembered from start-up.
  for (const bool test_mode : {true, false}) {
    test_mode ? env.set("E2E", "1") : env.unset("E2E");
    // Compared as a difference, so timers already pending do not matter.
    const auto timers = loop.pending_timers();
    on_window_event(app, *overlay, lost);
    EXPECT_EQ(loop.pending_timers(), timers + (test_mode ? 0 : 1)) << "test mode " << test_mode;
  }
}

// A missing log folder is returned as an error with a message, not thrown, and ends set-up.
TEST_F(Shell, SetUpFailsWithoutALogFolder) {
  register_everything();
  app.log_dir.reset();
  auto done = setup(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "no local data folder");
}

// The settings window is optional for set-up: with none built, the steps that use it are passed
// over.
TEST_F(Shell, SetUpWithoutASettingsWindowStillSucceeds) {
  register_everything();
  EXPECT_TRUE(setup(app));
}

// Checks the text of the script without running it. The final true makes the listener fire in the
// capture phase, before handlers on the clicked element.
TEST(ContextMenuGuard, GuardsEditableElementsOnly) {
  std::string_view script = platform::kContextMenuGuardScript;
  EXPECT_NE(script.find("\"contextmenu\""), std::string_view::npos);
  EXPECT_NE(script.find("isContentEditable"), std::string_view::npos);
  EXPECT_NE(script.find("INPUT"), std::string_view::npos);
  EXPECT_NE(script.find("TEXTAREA"), std::string_view::npos);
  EXPECT_TRUE(script.ends_with(",true);"));  // capture phase
}

TEST(AppContext, DeclaresTheSettingsWindow) {
  EnvGuard env;
  // A pages folder set by the caller must not replace the embedded pages checked below.
  env.unset("TARVIO_PAGES_DIR");
  auto context = build_app_context();
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& settings = context.windows.front();
  EXPECT_EQ(settings.label, "settings");
  EXPECT_EQ(settings.url, "/settings/index.html");
  EXPECT_EQ(settings.title, "Tarvio");
  EXPECT_EQ(settings.width, 880);
  EXPECT_EQ(settings.height, 640);
  EXPECT_EQ(settings.min_width, 760);
  EXPECT_EQ(settings.min_height, 520);
  EXPECT_FALSE(settings.decorations);
  EXPECT_TRUE(settings.skip_taskbar);
  EXPECT_EQ(context.identifier, "com.tarvio.app");
  EXPECT_EQ(context.product_name, "Tarvio");
  EXPECT_EQ(context.version, "0.14.1");
  // The embedded pages, served with the security policy.
  ASSERT_NE(context.assets, nullptr);
  // The path names a folder, and the answer must still be an HTML page.
  auto page = context.assets->resolve("/settings");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  ASSERT_FALSE(page.headers.empty());
  EXPECT_EQ(page.headers.front().first, "Content-Security-Policy");
  // The generated access table decides plug-in requests.
  ASSERT_TRUE(context.plugin_access);
  // The same command is allowed for one window and refused for another: the decision depends on
  // the window label. The refusal names the command and the window.
  EXPECT_TRUE(context.plugin_access("overlay-3", "event", "listen"));
  auto refused = context.plugin_access("pin-host", "event", "listen");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "event.listen not allowed on window `pin-host`");
}

// A folder of pages replaces the embedded ones in test mode only, and its
// pages get the same security policy.
TEST(AppContext, PagesFolderOverridesTheEmbeddedPagesInTestModeOnly) {
  EnvGuard env;
  TempDir pages;
  test_support::write_file(pages.path() / "only-here.html", "<p>here</p><script>go()</script>");
  env.set("TARVIO_PAGES_DIR", pages.path().string());
  // As with test mode elsewhere, only the exact "1" switches the folder on. The page that exists
  // only there tells the two sources apart.
  for (const char* off : {"", "0", "true"}) {
    env.set("E2E", off);
    auto context = build_app_context();
    EXPECT_NE(context.assets->resolve("/only-here.html").status, 200) << "E2E=" << off;
    EXPECT_EQ(context.assets->resolve("/settings/index.html").status, 200) << "E2E=" << off;
  }
  env.unset("E2E");
  EXPECT_EQ(build_app_context().assets->resolve("/settings/index.html").status, 200);

  env.set("E2E", "1");
  auto context = build_app_context();
  ASSERT_NE(context.assets, nullptr);
  auto page = context.assets->resolve("/only-here.html");
  EXPECT_EQ(page.body, "<p>here</p><script>go()</script>");
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
  EXPECT_NE(page.headers[0].second.find("default-src 'self'"), std::string::npos) << page.headers[0].second;
  // A policy limited to 'self' blocks inline scripts, so the page's own script runs only if its
  // hash is listed in the header.
  EXPECT_NE(page.headers[0].second.find(core::app_context::inline_script_hashes("<script>go()</script>").at(0)),
            std::string::npos);
  // The folder replaces the embedded pages as a whole: a page it lacks is not taken from them.
  EXPECT_NE(context.assets->resolve("/settings/index.html").status, 200);
  // The window declaration does not depend on where the pages come from.
  ASSERT_EQ(context.windows.size(), 1u);
}

}  // namespace
}  // namespace tarvio::app
