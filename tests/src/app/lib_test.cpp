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
#include "shell/updates.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::app {
namespace {

using platform::fake::FakeApp;
using platform::fake::FakeMainLoop;
using platform::fake::FakeWindow;
using test_support::EnvGuard;
using test_support::TempDir;

TEST(TestMode, OnlyTheExactTextOneCounts) {
  EXPECT_TRUE(test_mode_from(std::string("1")));
  for (const char* off : {"", "true", "01", " 1", "1 ", "0", "yes"}) {
    EXPECT_FALSE(test_mode_from(std::string(off))) << '"' << off << '"';
  }
  EXPECT_FALSE(test_mode_from(std::nullopt));
}

TEST(Builder, PluginOrderStatesAndHandlers) {
  EnvGuard env;
  TempDir home;
  env.set("XDG_CONFIG_HOME", home.path().string());
  env.set("E2E_CONFIG_PATH", (home / "config.json").string());
  env.unset("SYNC_DATA_DIR");
  const std::vector<std::string> rest = {"autostart", "dialog",    "opener",    "process", "updater",
                                         "clipboard", "deep-link", "global-shortcut"};
  for (const char* e2e : {"0", "1"}) {
    env.set("E2E", e2e);
    auto builder = make_builder({"tarvio_app"});
    auto expected = rest;
    if (std::string(e2e) != "1") expected.insert(expected.begin(), "single-instance");
    EXPECT_EQ(builder.plugins.names(), expected) << "E2E=" << e2e;
    EXPECT_NE(builder.states->try_state<core::state::AppState>(), nullptr);
    EXPECT_NE(builder.states->try_state<snip::SnipStateHolder>(), nullptr);
    EXPECT_NE(builder.states->try_state<pin::host::PinStateHolder>(), nullptr);
    EXPECT_NE(builder.states->try_state<core::upload_queue::SyncStateHolder>(), nullptr);
    const auto& pins = builder.states->state<pin::host::PinStateHolder>().store->value;
    EXPECT_TRUE(pins.pins.empty() && pins.recently_closed.empty() && !pins.host_label);
    EXPECT_EQ(pins.z_counter, 1);
    EXPECT_EQ(pins.sequence, 0u);
    EXPECT_FALSE(pins.hidden || pins.click_through);
    const auto& snips = builder.states->state<snip::SnipStateHolder>().controller->state->value;
    EXPECT_EQ(snips.generation, 0u);
    EXPECT_FALSE(snips.active || snips.saving || snips.scrolling || snips.frozen_ready);
    EXPECT_NE(snips.scroll_session, nullptr);
    EXPECT_TRUE(builder.setup && builder.command_handler);
    EXPECT_EQ(builder.window_event_handlers.size(), 1u);
  }
}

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

TEST(OnnxRuntime, TheResourcesSubfolderWinsAndFoldersDoNotCount) {
  TempDir dir;
  EXPECT_EQ(find_onnxruntime(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir / "libonnxruntime.so.1");  // a folder: skipped
  EXPECT_EQ(find_onnxruntime(dir.path()), std::nullopt);
  std::filesystem::create_directories(dir / "resources");
  test_support::write_file(dir / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(find_onnxruntime(dir.path()), dir / "resources" / "libonnxruntime.so.1");
  TempDir flat;
  test_support::write_file(flat / "libonnxruntime.so.1", "elf");
  std::filesystem::create_directories(flat / "resources");
  test_support::write_file(flat / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(find_onnxruntime(flat.path()), flat / "resources" / "libonnxruntime.so.1");
}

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
  std::filesystem::create_directories(program / "resources");
  test_support::write_file(build / "resources" / "libonnxruntime.so.1", "elf");
  auto bound = bind_onnxruntime(program.path(), {build.path()});
  EXPECT_EQ(bound.kind, OrtBinding::Kind::Bound);
  EXPECT_EQ(bound.path, build / "resources" / "libonnxruntime.so.1");
  // A library beside the program wins over the build folder's.
  env.unset("ORT_DYLIB_PATH");
  test_support::write_file(program / "resources" / "libonnxruntime.so.1", "elf");
  EXPECT_EQ(bind_onnxruntime(program.path(), {build.path()}).path, program / "resources" / "libonnxruntime.so.1");
}

struct Shell : ::testing::Test {
  FakeMainLoop loop;
  FakeApp app;
  TempDir dir;
  EnvGuard env;

  std::shared_ptr<FakeWindow> settings_window() {
    platform::WindowOptions options;
    options.label = "settings";
    (void)app.build_window(options);
    return app.fake_window("settings");
  }

  void register_everything() {
    app.states().manage(std::shared_ptr<core::state::AppState>(new core::state::AppState(core::config::load_app_state())));
    app.states().manage(std::make_shared<snip::SnipStateHolder>());
    app.states().manage(std::make_shared<pin::host::PinStateHolder>());
    app.states().manage(std::make_shared<shell::updates::UpdateState>());
    app.plugins().add(platform::create_pending_autostart());
    app.plugins().add(platform::create_pending_deep_link());
    app.log_dir = dir / "logs";
  }
};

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
  window->fail_operations = {"show", "unminimize", "set_focus"};
  shell::show_settings_window(app);
  auto operations = window->taken_operations();
  ASSERT_EQ(operations.size(), 9u);
  EXPECT_EQ(operations[6], "set_always_on_top(true)");
  EXPECT_TRUE(window->always_on_top);
  EXPECT_FALSE(window->skip_taskbar);
}

TEST_F(Shell, ShowSettingsWindowWithoutTheWindowDoesNothing) {
  shell::show_settings_window(app);
  EXPECT_EQ(app.window("settings"), nullptr);
  EXPECT_TRUE(app.window_labels().empty());
}

TEST_F(Shell, ActionsBeforeSetUpAreDropped) {
  // A fresh process: the handle slot is empty.
  ASSERT_EQ(app_handle(), nullptr);
  auto window = settings_window();
  dispatch_action("preferences");
  EXPECT_TRUE(window->taken_operations().empty());
}

TEST_F(Shell, ActionTableAfterSetUp) {
  register_everything();
  auto window = settings_window();
  set_app_handle(&app);
  for (const char* name : {"Snip", "snip ", "", "preference", "quit"}) {
    dispatch_action(name);
  }
  EXPECT_TRUE(window->taken_operations().empty());
  for (const char* name : {"snip", "pin", "toggle-pins", "toggle-click-through"}) {
    dispatch_action(name);  // subsystems not in this build: logged, nothing else
  }
  EXPECT_TRUE(window->taken_operations().empty());
  dispatch_action("preferences");
  EXPECT_EQ(window->taken_operations().front(), "is_always_on_top");
}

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
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(lines[0]["event"], "main-ready");
  EXPECT_EQ(lines[1]["event"], "ready");
  EXPECT_EQ(lines[1]["hotkeyOk"], true);
  auto tray_menu = app.fake_window("tray-menu");
  ASSERT_NE(tray_menu, nullptr);
  EXPECT_FALSE(tray_menu->visible);
  EXPECT_TRUE(tray::host::tray_icons().contains(tray::kTrayId));
  EXPECT_EQ(tray::host::global_shortcuts().registered_count(), 4u);

  auto operations = window->taken_operations();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0], "eval");
  EXPECT_EQ(operations[1], "show");
  EXPECT_EQ(window->scripts.front(), platform::kContextMenuGuardScript);
}

TEST_F(Shell, SetUpFailsWithoutALogFolder) {
  register_everything();
  app.log_dir.reset();
  auto done = setup(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "no local data folder");
}

TEST_F(Shell, SetUpWithoutASettingsWindowStillSucceeds) {
  register_everything();
  EXPECT_TRUE(setup(app));
}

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
  auto page = context.assets->resolve("/settings");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  ASSERT_FALSE(page.headers.empty());
  EXPECT_EQ(page.headers.front().first, "Content-Security-Policy");
  // The generated access table decides plug-in requests.
  ASSERT_TRUE(context.plugin_access);
  EXPECT_TRUE(context.plugin_access("overlay-3", "event", "listen"));
  auto refused = context.plugin_access("pin-host", "event", "listen");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "event.listen not allowed on window `pin-host`");
}

TEST(AppContext, PagesFolderOverridesTheEmbeddedPages) {
  EnvGuard env;
  TempDir pages;
  test_support::write_file(pages.path() / "only-here.html", "<p>here</p>");
  env.set("TARVIO_PAGES_DIR", pages.path().string());
  auto context = build_app_context();
  ASSERT_NE(context.assets, nullptr);
  EXPECT_EQ(context.assets->resolve("/only-here.html").body, "<p>here</p>");
  EXPECT_NE(context.assets->resolve("/settings/index.html").status, 200);
  ASSERT_EQ(context.windows.size(), 1u);
}

}  // namespace
}  // namespace tarvio::app
