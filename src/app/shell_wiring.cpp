// SPDX-License-Identifier: MIT
#include "app/shell_wiring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <variant>

#include "velmora/logging.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/threads.hpp"
#include "core/capture.hpp"
#include "core/e2e_report.hpp"
#include "app/lib.hpp"
#include "app/actions.hpp"
#include "cli/cli_args.hpp"
#include "scroll/scroll_commands.hpp"
#include "scroll/scroll_start.hpp"
#include "shell/settings_window.hpp"
#include "pin/pin_host.hpp"
#include "pin/pin_window.hpp"
#include "shell/probes.hpp"
#include "shell/setup_shell.hpp"
#include "shell/shell_plugins.hpp"
#include "snip/snip.hpp"
#include "snip/snip_state.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"
#include "sync/account_links.hpp"

namespace tarvio::app::wiring {
namespace {

using shell::second_instance::ForwardedCommand;

// Connects the shell's decision code to the running application. Adapters for second-instance
// hand-overs, set-up and diagnostic probes turn port calls into calls on windows, plug-ins and
// registered state. The entry functions at the end build the adapter they need, let the shell code
// choose what to do and carry it out. The set-up and hand-over adapters last for one call, while
// the probe host is shared for the rest of the process because probe threads go on after set-up.
constexpr std::string_view kTarget = "tarvio_app_lib";

// A probe drives the application for a while and ends on its own; the
// application owns its thread and joins it when its loop ends. Unnamed,
// default stack; failing to start one ends the program.
void start_probe_thread(platform::App& app, std::function<void()> body) {
  if (auto started = app.owned_threads().start("", std::move(body)); !started) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().message.c_str());
    // Flushed by hand because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
  }
}

pin::host::PinStateHolder& pins_of(platform::App& app) { return app.states().state<pin::host::PinStateHolder>(); }

void hide_tray_menu(platform::App& app) {
  if (auto window = app.window("tray-menu")) (void)window->hide();
}

// Takes a new snapshot at each call, so a changed setting counts from the next window event that
// asks for it.
bool cancel_on_blur_setting(platform::App& app) {
  return core::config::settings_snapshot(app.states().state<core::state::AppState>()).behavior.cancelOnBlur;
}

// Carries out the steps of a second-instance plan. It is built on the stack for one hand-over and
// keeps nothing but the application reference.
class AppTargets final : public shell::second_instance::Targets {
 public:
  explicit AppTargets(platform::App& app) : app_(app) {}
  void emit_login_request() override { (void)sync::account::emit_login_request(app_); }
  std::vector<std::string> pin_ids_bottom_first() override { return pin::host::pin_ids_bottom_first(pins_of(app_)); }
  void close_pin(const std::string& id) override { pin::host::close_pin(pins_of(app_), app_, id, false); }
  void start_pin() override { run_action(app_, "pin"); }
  void emit_account_callback(const std::string& url) override { (void)sync::account::emit_account_callback(app_, url); }
  void show_settings_window() override { shell::show_settings_window(app_); }

 private:
  platform::App& app_;
};

// The probes' view of the application. One for the process: probe threads
// outlive set-up.
class AppProbeHost final : public shell::probes::ProbeHost {
 public:
  explicit AppProbeHost(platform::App& app) : app_(app) {}
  void dispatch(std::string_view action) override {
    // The task gets its own copy of the text, so it does not depend on the caller's view staying
    // valid.
    std::string copy(action);
    platform::run_on_main([copy] { app::dispatch_action(copy); });
  }
  void show_settings_window() override {
    // Captures the application rather than this object; probe threads call this, and the window
    // work has to happen on the main thread.
    platform::run_on_main([&app = app_] { shell::show_settings_window(app); });
  }
  void enqueue_capture_sync(std::string name, std::vector<std::uint8_t> bytes) override {
    core::upload_queue::enqueue_capture_sync(app_, std::move(name), std::move(bytes));
  }
  bool snip_session_active() override {
    // Probe threads read this flag while the session may be changing it, hence the lock around the
    // read.
    auto& guarded = *app_.states().state<snip::SnipStateHolder>().controller->state;
    std::lock_guard lock(guarded.mutex);
    return guarded.value.active;
  }
  std::optional<std::int64_t> first_display_id() override {
    auto monitors = core::capture::list_monitors();
    // Takes the first monitor in the order the list gives, with no check that it is the primary
    // one. An empty list gives no id.
    if (monitors.empty()) return std::nullopt;
    return monitors.front().id;
  }
  bool start_scroll_capture(const shell::probes::ScrollRect& rect, std::int64_t display_id) override {
    // A local shared pointer keeps the services alive through the call even if the holder is given
    // new ones. With none installed the answer is false and nothing starts.
    auto services = app_.states().state<scroll::ScrollServicesHolder>().services;
    return services && scroll::start_scroll_capture(app_, services, rect, display_id);
  }
  void report(const nlohmann::json& event) override { core::e2e_report::append(event); }
  std::vector<std::string> window_labels() override { return app_.window_labels(); }
  bool overlay_ready(std::string_view label) override {
    return snip::overlay_reported_ready(*app_.states().state<snip::SnipStateHolder>().controller->state, label);
  }
  std::optional<bool> window_visible(std::string_view label) override {
    auto window = app_.window(label);
    // Empty means the state is unknown, either because no window has this label or because the
    // query failed. A probe can thus tell it from a window that is there but hidden.
    if (!window) return std::nullopt;
    auto visible = window->is_visible();
    return visible ? std::optional<bool>(*visible) : std::nullopt;
  }
  std::optional<bool> window_focused(std::string_view label) override {
    auto window = app_.window(label);
    // The same three answers as for visibility: focused, not focused, or unknown.
    if (!window) return std::nullopt;
    auto focused = window->is_focused();
    return focused ? std::optional<bool>(*focused) : std::nullopt;
  }
  void eval(std::string_view label, std::string_view script) override {
    // A script for a label without a window is dropped silently.
    if (auto window = app_.window(label)) (void)window->eval(std::string(script));
  }
  void post_to_main(std::function<void()> fn) override { platform::post_to_main(std::move(fn)); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

 private:
  platform::App& app_;
};

// Hands out the one host that all probe threads share. The first call creates it, and the
// application passed by later calls is ignored.
shell::probes::ProbeHost& probe_host(platform::App& app) {
  // The application lives until the process ends, and so does this.
  static AppProbeHost* host = new AppProbeHost(app);
  return *host;
}

class AppSetupPorts final : public shell::setup::SetupPorts {
 public:
  explicit AppSetupPorts(platform::App& app) : app_(app) {}
  void set_launch_at_login(bool enabled) override {
    // The outcome is discarded, so a failed change of the autostart entry does not stop the set-up
    // steps.
    auto& autostart = app_.plugins().get<platform::AutostartPlugin>();
    (void)(enabled ? autostart.enable() : autostart.disable());
  }
  platform::Result<void> register_scheme(std::string_view scheme) override {
    return app_.plugins().get<platform::DeepLinkPlugin>().register_scheme(std::string(scheme));
  }
  void listen_for_deep_links() override {
    // The handler stays with the plug-in after set-up, when this ports object is gone. It
    // therefore captures the application and not `this`.
    app_.plugins().get<platform::DeepLinkPlugin>().on_new_urls(
        [&app = app_](const std::vector<std::string>& urls) { sync::account::on_deep_link_urls(app, urls); });
  }
  std::vector<std::string> startup_deep_links() override {
    auto urls = app_.plugins().get<platform::DeepLinkPlugin>().current_urls();
    // Two layers are checked: the query can fail, and it can succeed without holding any links.
    // Both give an empty list.
    if (!urls || !*urls) return {};
    return **urls;
  }
  void emit_account_callback(const std::string& url) override { (void)sync::account::emit_account_callback(app_, url); }
  void emit_login_request() override { (void)sync::account::emit_login_request(app_); }
  std::optional<std::string> find_auth_callback_arg(const std::vector<std::string>& args) override {
    return sync::account::find_auth_callback_arg(args);
  }
  ForwardedCommand classify_forwarded(const std::vector<std::string>& args) override {
    return forwarded_command(args);
  }
  void show_settings_window() override { shell::show_settings_window(app_); }
  void start_probe(shell::probes::Probe probe) override {
    // The host is fetched before the thread starts and captured by reference, which holds because
    // it is never deleted. Capturing `this` would leave the thread with a dead object once set-up
    // returns.
    auto& host = probe_host(app_);
    start_probe_thread(app_, [probe, &host] { shell::probes::run_probe(probe, host); });
  }
  void guard_and_show_settings_window() override {
    // The context menu guard is sent to the page before the window is shown. Without a settings
    // window both steps are skipped.
    if (auto settings = app_.window("settings")) {
      (void)settings->eval(std::string(platform::kContextMenuGuardScript));
      (void)settings->show();
    }
  }
  void start_snip_probe() override {
    auto& host = probe_host(app_);
    start_probe_thread(app_, [&host] { shell::probes::snip_probe(host); });
  }
  void start_ocr_probe(std::string value) override {
    auto& host = probe_host(app_);
    // The value is moved into the thread's closure, since the parameter is gone when this method
    // returns.
    start_probe_thread(app_, [&host, value = std::move(value)] { shell::probes::ocr_probe(host, value); });
  }

 private:
  platform::App& app_;
};

// Reduces platform events to the four kinds the shell rules know. Focus changes arrive as one
// platform kind with a flag, which is split here into gained and lost.
shell::second_instance::WindowEventKind event_kind(const platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::Focused:
      return event.focused ? shell::second_instance::WindowEventKind::focus_gained
                           : shell::second_instance::WindowEventKind::focus_lost;
    case platform::WindowEventKind::Destroyed: return shell::second_instance::WindowEventKind::destroyed;
    default: return shell::second_instance::WindowEventKind::other;
  }
}


}  // namespace

// Reduces the parsed arguments to the commands a hand-over can act on. For example, {"app", "pin",
// "a.png"} gives pin and {"app", "unpin", "--all"} gives unpin_all, while "snip" gives other. The
// file named after "pin" is not passed on.
ForwardedCommand forwarded_command(const std::vector<std::string>& args) {
  const auto parsed = cli::parse_forwarded_args(args);
  const auto* command = std::get_if<cli::CliCommand>(&parsed);
  // Covers both a parse error and a start without any command.
  if (!command) return ForwardedCommand::other;
  if (std::holds_alternative<cli::Pin>(*command)) return ForwardedCommand::pin;
  if (std::holds_alternative<cli::UnpinAll>(*command)) return ForwardedCommand::unpin_all;
  // A bare "auth" is parsed with the action "status", so it ends as other; only "login" is acted
  // on.
  if (const auto* auth = std::get_if<cli::Auth>(command); auth && auth->action == "login") {
    return ForwardedCommand::auth_login;
  }
  return ForwardedCommand::other;
}

void on_second_instance(platform::App& app, const std::vector<std::string>& argv, const std::string&) {
  // The deep-link plug-in sees the arguments first, as its own event. A link
  // it has sent to the pages is not sent again: a sign-in code is good once.
  auto* deep_link = app.plugins().find<shell::plugins::DeepLinkShell>();
  // Asking the plug-in comes first because its answer decides whether the arguments are searched
  // for a callback link at all. Without the plug-in the link counts as not sent.
  const bool link_sent = deep_link != nullptr && deep_link->take_forwarded_args(argv);
  const auto callback_link = link_sent ? std::nullopt : sync::account::find_auth_callback_arg(argv);
  // Planning only looks at the command and the link; the effects on the application come from
  // run_plan.
  const auto plan = shell::second_instance::plan_second_instance(forwarded_command(argv), callback_link);
  AppTargets targets(app);
  shell::second_instance::run_plan(plan, targets);
}

void run_setup_steps(platform::App& app, const core::config::Settings& snapshot) {
  AppSetupPorts ports(app);
  shell::setup::run_shell_steps(ports, snapshot.behavior.launchAtLogin, app.args(), shell::probes::process_env());
  // Comes after all the shell steps, so a hand-over held at the gate meets an application that is
  // already set up.
  if (auto* single = app.plugins().find<shell::plugins::SingleInstanceShell>()) single->gate().open();
}

void on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  // The blur setting is passed as a function, so the settings are read only if the reaction
  // depends on them.
  const auto reaction = shell::second_instance::react_to_window_event(window.label(), event_kind(event), platform::e2e_test_mode(),
                                                               [&app] { return cancel_on_blur_setting(app); });
  switch (reaction) {
    case shell::second_instance::WindowReaction::none: return;
    case shell::second_instance::WindowReaction::hide_tray_menu: return hide_tray_menu(app);
    case shell::second_instance::WindowReaction::close_all_pins:
      // The instance of the destroyed window goes along so the pin host can tell which host window
      // the event belongs to.
      return pin::host::on_host_window_destroyed(pins_of(app), event.instance);
    case shell::second_instance::WindowReaction::cancel_snip_on_blur: return snip::on_overlay_focus_lost(app);
  }
}

}  // namespace tarvio::app::wiring
