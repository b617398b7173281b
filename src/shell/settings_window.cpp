// SPDX-License-Identifier: MIT
#include "shell/settings_window.hpp"

#include <fmt/format.h>

#include "core/config.hpp"
#include "core/state.hpp"
#include "velmora/logging.hpp"

namespace tarvio::shell {

// Raises the settings window and answers the page commands that read the settings, show or
// minimize the window, or write a log line. The raise is a fixed series of window calls that ends
// with the earlier on-top state put back, and settings_window_show reuses it. A missing window is
// logged or passed over, so the page still gets null.
void show_settings_window(platform::App& app) {
  auto window = app.window("settings");
  if (!window) {
    velmora::logging::warn("velmora::focus", fmt::format("focus: window `{}` not found", "settings"));
    return;
  }
  // Read before the switch to on-top below, so a window that was already kept on top stays so. A
  // failed read counts as false.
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

}  // namespace tarvio::shell

namespace tarvio::shell::settings_commands {

Answer settings_get(Call& call) {
  auto* app_state = call.app.states().try_state<core::state::AppState>();
  // The state is looked up by pointer so that an unregistered AppState becomes an error answer for
  // the page.
  if (app_state == nullptr) return std::unexpected(std::string("state not managed: AppState"));
  auto snapshot = core::config::settings_snapshot(*app_state);
  return nlohmann::ordered_json::parse(core::config::Settings::serialize(snapshot));
}

Answer settings_window_show(Call& call) {
  show_settings_window(call.app);
  return nullptr;
}

Answer settings_window_minimize(Call& call) {
  if (auto window = call.app.window("settings")) {
    (void)window->minimize();
  }
  return nullptr;
}

Answer debug_log(Call& call) {
  velmora::logging::info("frontend", std::get<std::string>(call.args.at(0)));
  return nullptr;
}

}  // namespace tarvio::shell::settings_commands
