// SPDX-License-Identifier: MIT
#include "app/lib.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/env.hpp"
#include "platform/threads.hpp"
#include "platform/user_dirs.hpp"
#include "app/command_table.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "core/overlay_windows.hpp"
#include "pin/pin_host.hpp"
#include "pin/pin_cursor_poll.hpp"
#include "app/pin_wiring.hpp"
#include "tray/tray_window.hpp"
#include "velmora/sync_credentials.hpp"
#include "velmora/sync_engine.hpp"
#include "shell/shell_plugins.hpp"
#include "app/shell_wiring.hpp"
#include "scroll/scroll_commands.hpp"
#include "snip/snip.hpp"
#include "snip/snip_save_session.hpp"
#include "snip/snip_state.hpp"
#include "snip/uia_screen_reader.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"
#include "shell/updates.hpp"

namespace tarvio::app {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// How long the end waits for the log's last lines to reach the file.
constexpr std::chrono::milliseconds kLastLinesWait{1000};

std::atomic<platform::App*> g_app_handle{nullptr};
std::atomic<platform::App*> g_pin_host_app_handle{nullptr};

std::optional<std::string> env(const char* name) { return platform::env_value(name); }

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The single-instance hand-over is skipped in test mode so that every start
// under test is a full instance, unless a test of the hand-over itself asks
// for it with E2E_SINGLE_INSTANCE.
bool single_instance_wanted(bool test_mode) { return !test_mode || platform::env_switch_on("E2E_SINGLE_INSTANCE"); }

void register_plugins(platform::AppBuilder& builder, bool test_mode,
                      const std::vector<std::string>& args) {
  if (single_instance_wanted(test_mode)) builder.plugins.add(shell::plugins::create_single_instance_plugin());
  builder.plugins.add(shell::plugins::create_autostart_plugin());
  builder.plugins.add(platform::create_pending_dialog());
  builder.plugins.add(shell::plugins::create_opener_plugin());
  builder.plugins.add(platform::create_process_plugin(args));
  builder.plugins.add(platform::create_pending_updater());
  builder.plugins.add(platform::create_pending_clipboard());
  builder.plugins.add(shell::plugins::create_deep_link_plugin(args));
  builder.plugins.add(platform::create_pending_global_shortcut());
}

void register_states(platform::StateRegistry& states, bool test_mode) {
  // Each object is built right before it is registered: the settings file is
  // read and the sync folder chosen before the application exists.
  auto settings = std::shared_ptr<core::state::AppState>(new core::state::AppState(core::config::load_app_state()));
  states.manage(settings);
  auto snip_holder = std::make_shared<snip::SnipStateHolder>();
  states.manage(snip_holder);
  const auto controller = snip_holder->controller;
  states.manage(std::make_shared<core::OverlayWindows>(core::OverlayWindows{
      [controller] { return snip::overlay_labels(*controller->state); },
      [controller] { return snip::save::set_saving_flag(*controller->state); },
      [controller] { snip::save::clear_saving_flag(*controller->state); }}));
  states.manage(std::make_shared<scroll::ScrollServicesHolder>());
  states.manage(std::make_shared<pin::host::PinStateHolder>(wiring::pin_ports(settings, snip_holder)));
  states.manage(std::make_shared<shell::updates::UpdateState>());
  auto choice = choose_sync_data_dir(env("SYNC_DATA_DIR"), test_mode,
                                     platform::user_dirs::roaming_data_dir());
  states.manage(std::make_shared<core::upload_queue::SyncStateHolder>(open_sync_engine(choice)));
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

// The single-instance check, before the states and the application: the
// exit code when another instance runs (0 once it took the arguments) and
// this process ends.
std::optional<int> hand_over_to_running_instance(platform::AppBuilder& builder, const std::vector<std::string>& args) {
  auto* single = builder.plugins.find<shell::plugins::SingleInstanceShell>();
  if (single == nullptr) return std::nullopt;
  auto role = single->claim(platform::hand_over_of_this_process(args),
                            [](const std::vector<std::string>& argv, const std::string& cwd) {
                              if (platform::App* app = app_handle()) app::wiring::on_second_instance(*app, argv, cwd);
                            });
  // An unusable lock folder leaves this start unguarded, as when the other
  // instance does not listen yet.
  if (!role) return std::nullopt;
  if (*role == platform::InstanceRole::handed_over) return 0;
  if (*role == platform::InstanceRole::not_taken) {
    std::fprintf(stderr, "Tarvio is running but did not confirm that it took this start's arguments.\n");
    return 1;
  }
  if (*role == platform::InstanceRole::too_long) {
    std::fprintf(stderr, "Tarvio is running, but this start's arguments are longer than %zu KiB, so they were not "
                 "passed on.\n", platform::kHandOverMaxBytes / 1024);
    return 1;
  }
  return std::nullopt;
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
  core::commands::mark_setup_done();
}
void set_pin_host_app_handle(platform::App* app) {
  platform::App* empty = nullptr;
  g_pin_host_app_handle.compare_exchange_strong(empty, app);
}

std::shared_ptr<velmora::sync_engine::SyncEngine> open_sync_engine(const SyncDataChoice& choice) {
  auto credentials = velmora::sync_engine::credential_store_from_env();
  if (choice.folder) return velmora::sync_engine::open(*choice.folder, std::move(credentials));
  return velmora::sync_engine::open_memory(std::move(credentials));
}

std::filesystem::path executable_dir() {
  std::array<char, 4096> buffer{};
  auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

namespace {

// The X server ended under the program (a logout, the server killed): the
// process ends at once, without the event loop's end, but the session bus,
// and with it the desktop's settings, may still be reached.
void end_with_the_display() {
  velmora::logging::warn(kTarget, "X server connection lost, quitting");
  snip::release_screen_reader_flag();
  velmora::logging::flush(kLastLinesWait);
}

}  // namespace

std::expected<platform::AppBuilder, int> make_builder(const std::vector<std::string>& args) {
  platform::AppBuilder builder;
  const bool test_mode = test_mode_from(env("E2E"));
  register_plugins(builder, test_mode, args);
  // A start that hands over must not open what the running instance owns:
  // opening the sync engine rewrites its outbox index.
  if (auto code = hand_over_to_running_instance(builder, args)) return std::unexpected(*code);
  register_states(*builder.states, test_mode);
  builder.setup = [](platform::App& app) {
    auto done = setup(app);
    // The platform ends the process on a failed set-up: the switch, which
    // set-up may already hold, goes back first.
    if (!done) snip::release_screen_reader_flag();
    return done;
  };
  builder.window_event_handlers.push_back(on_window_event);
  builder.command_handler = invoke_handler;
  builder.on_display_lost = end_with_the_display;
  return builder;
}

int run(std::vector<std::string> args) {
  auto builder = make_builder(args);
  if (!builder) return builder.error();
  auto context = build_context_on_big_stack();
  auto app = platform::build_application(std::move(*builder), std::move(context), std::move(args));
  if (!app) fatal(fmt::format("error while running Tarvio: {}", app.error().message));
  // The application lives until the process ends: tearing it down while pool
  // workers may still post to the main thread would race the exit.
  platform::Application* application = app->release();
  const int code = application->run();
  // The user's own accessibility switch goes back first: the steps below may
  // take seconds, and a signal's default action may end the process during them.
  snip::release_screen_reader_flag();
  // The threads that reach into the application (watchdog, probes, a capture
  // under way) stop while it and the program's statics still exist.
  application->owned_threads().stop_and_join();
  // Captures handed to sync just before quitting still reach the outbox, so
  // the next start uploads them.
  (void)application->states().state<core::upload_queue::SyncStateHolder>().engine->wait_for_background_enqueues(
      std::chrono::seconds(2));
  application->states().state<pin::host::PinStateHolder>().poll->stop_and_join();
  velmora::logging::flush(kLastLinesWait);
  return code;
}

void on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  // A window-manager close of the preferences window minimizes it like its
  // own close button; destroying it would lose it until the next start.
  if (event.kind == platform::WindowEventKind::CloseRequested && window.label() == "settings") {
    event.prevent_close = true;
    (void)window.minimize();
    return;
  }
  if (tray::window::on_window_event(app, window, event)) return;
  wiring::on_window_event(app, window, event);
}

}  // namespace tarvio::app
