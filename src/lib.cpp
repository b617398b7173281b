// SPDX-License-Identifier: MIT
#include "src/lib.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "kit/logging.hpp"
#include "platform/include/threads.hpp"
#include "platform/include/user_dirs.hpp"
#include "src/commands.hpp"
#include "src/config.hpp"
#include "src/e2e_report.hpp"
#include "src/pin_host.hpp"
#include "src/shell_plugins.hpp"
#include "src/shell_wiring.hpp"
#include "src/lib_hooks.hpp"
#include "src/snip_state.hpp"
#include "src/state.hpp"

namespace tarvio::lib {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

std::atomic<platform::App*> g_app_handle{nullptr};
std::atomic<platform::App*> g_pin_host_app_handle{nullptr};

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

void register_plugins(platform::AppBuilder& builder, bool test_mode,
                      const std::vector<std::string>& args) {
  // The single-instance hand-over is skipped in test mode so that every
  // start under test is a full instance.
  if (!test_mode) builder.plugins.add(shell_plugins::create_single_instance_plugin());
  builder.plugins.add(shell_plugins::create_autostart_plugin());
  builder.plugins.add(platform::create_pending_dialog());
  builder.plugins.add(shell_plugins::create_opener_plugin());
  builder.plugins.add(platform::create_process_plugin(args));
  builder.plugins.add(platform::create_pending_updater());
  builder.plugins.add(platform::create_pending_clipboard());
  builder.plugins.add(shell_plugins::create_deep_link_plugin(args));
  builder.plugins.add(platform::create_pending_global_shortcut());
}

void register_states(platform::StateRegistry& states, bool test_mode) {
  // Each object is built right before it is registered: the settings file is
  // read and the sync folder chosen before the application exists.
  states.manage(std::shared_ptr<state::AppState>(new state::AppState(config::load_app_state())));
  states.manage(std::make_shared<snip_state::SnipStateHolder>());
  states.manage(std::make_shared<pin_host::PinStateHolder>());
  auto choice = choose_sync_data_dir(env("SYNC_DATA_DIR"), test_mode,
                                     platform::user_dirs::roaming_data_dir());
  states.manage(std::make_shared<sync_commands::SyncStateHolder>(open_sync_engine(choice)));
}

platform::AppContext build_context_on_big_stack() {
  std::optional<platform::AppContext> context;
  bool failed = false;
  auto thread = platform::spawn_thread("", kContextStackBytes, [&context, &failed] {
    try {
      context = build_app_context();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "creating the application context failed: %s\n", error.what());
      failed = true;
    }
  });
  if (!thread) fatal(fmt::format("unable to create thread with 8MiB stack: {}", thread.error().message));
  thread->join();
  if (failed || !context) {
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*context);
}

// The single-instance check, after the states and before the application:
// true when another instance took the arguments and this process ends.
bool hand_over_to_running_instance(platform::AppBuilder& builder, const std::vector<std::string>& args) {
  auto* single = builder.plugins.find<shell_plugins::SingleInstanceShell>();
  if (single == nullptr) return false;
  auto role = single->claim(platform::hand_over_of_this_process(args),
                            [](const std::vector<std::string>& argv, const std::string& cwd) {
                              if (platform::App* app = app_handle()) shell_wiring::on_second_instance(*app, argv, cwd);
                            });
  // An unusable lock folder leaves this start unguarded, as when the other
  // instance does not listen yet.
  return role && *role == platform::InstanceRole::handed_over;
}

}  // namespace

bool test_mode_from(const std::optional<std::string>& e2e) { return e2e && *e2e == "1"; }

SyncDataChoice choose_sync_data_dir(const std::optional<std::string>& sync_data_dir,
                                                   bool test_mode,
                                                   const std::filesystem::path& roaming_data) {
  if (sync_data_dir && !sync_data_dir->empty()) return {std::filesystem::path(*sync_data_dir)};
  if (test_mode) return {std::nullopt};
  return {roaming_data / "tarvio_app" / "sync"};
}

platform::App* app_handle() { return g_app_handle.load(); }
platform::App* pin_host_app_handle() { return g_pin_host_app_handle.load(); }

void set_app_handle(platform::App* app) {
  platform::App* empty = nullptr;
  g_app_handle.compare_exchange_strong(empty, app);
}

void set_pin_host_app_handle(platform::App* app) {
  platform::App* empty = nullptr;
  g_pin_host_app_handle.compare_exchange_strong(empty, app);
}

const std::string_view kContextMenuGuardScript =
    "document.addEventListener(\"contextmenu\",function(e){var t=e.target;"
    "if(t instanceof HTMLElement&&(t.isContentEditable||t.tagName===\"INPUT\"||"
    "t.tagName===\"TEXTAREA\"))return;e.preventDefault();},true);";

platform::AppBuilder make_builder(const std::vector<std::string>& args) {
  platform::AppBuilder builder;
  const bool test_mode = test_mode_from(env("E2E"));
  register_plugins(builder, test_mode, args);
  register_states(*builder.states, test_mode);
  builder.setup = setup;
  builder.window_event_handlers.push_back(on_window_event);
  builder.command_handler = commands::invoke_handler;
  return builder;
}

int run(std::vector<std::string> args) {
  auto builder = make_builder(args);
  if (hand_over_to_running_instance(builder, args)) return 0;
  auto context = build_context_on_big_stack();
  auto app = platform::build_application(std::move(builder), std::move(context), std::move(args));
  if (!app) fatal(fmt::format("error while running Tarvio: {}", app.error().message));
  // The application lives until the process ends: tearing it down while pool
  // workers may still post to the main thread would race the exit.
  platform::Application* application = app->release();
  return application->run();
}

void dispatch_action(std::string_view action) {
  velmora::logging::info(kTarget, "dispatch", {{"action", action}});
  platform::App* app = app_handle();
  if (app == nullptr) {
    velmora::logging::warn(kTarget, "dispatch before app ready", {{"action", action}});
    return;
  }
  auto& pins = app->states().state<pin_host::PinStateHolder>();
  auto& snips = app->states().state<snip_state::SnipStateHolder>();
  if (action == "snip") {
    actions::start_snip_session(snips, *app);
  } else if (action == "pin") {
    actions::start_pin(pins, *app);
  } else if (action == "toggle-pins") {
    actions::toggle_pins_visibility(pins, *app);
  } else if (action == "toggle-click-through") {
    actions::toggle_pin_click_through_at_cursor(pins, *app);
  } else if (action == "preferences") {
    show_settings_window(*app);
  } else {
    velmora::logging::debug(kTarget, "action not wired yet", {{"action", action}});
  }
}

void show_settings_window(platform::App& app) {
  auto window = app.window("settings");
  if (!window) {
    velmora::logging::warn("velmora::focus", fmt::format("focus: window `{}` not found", "settings"));
    return;
  }
  const bool was_on_top = window->is_always_on_top().value_or(false);
  // Each step's failure is dropped: the next one still runs.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
  (void)window->set_always_on_top(true);
  (void)window->set_focus();
  (void)window->set_always_on_top(was_on_top);
  // Hiding and restoring the taskbar entry makes the panel refresh it.
  (void)window->set_skip_taskbar(true);
  (void)window->set_skip_taskbar(false);
}

void on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  // A window-manager close of the preferences window minimizes it like its
  // own close button; destroying it would lose it until the next start.
  if (event.kind == platform::WindowEventKind::CloseRequested && window.label() == "settings") {
    event.prevent_close = true;
    (void)window.minimize();
    return;
  }
  window_events::on_other_window_event(app, window, event);
}

}  // namespace tarvio::lib
