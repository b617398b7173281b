// SPDX-License-Identifier: MIT
#include "app/settings_save_ports.hpp"

#include "app/actions.hpp"
#include "core/state.hpp"
#include "platform/plugins.hpp"
#include "tray/tray_host.hpp"

namespace tarvio::app {
// Carries out a settings save on the running application: the base class is given the registered
// settings state, and the overrides here handle hotkeys, launch at login and the tray icon.
// settings_save builds these ports for a single call.
AppSavePorts::AppSavePorts(platform::App& app)
    : AppStateSavePorts(app.states().state<core::state::AppState>()), app_(app) {}

std::expected<void, shell::settings_save::HotkeyRefusal> AppSavePorts::register_hotkeys(
    const core::config::HotkeySettings& hotkeys) {
  return tray::host::register_hotkeys(hotkeys, actions_port(app_).dispatch);
}

void AppSavePorts::set_launch_at_login(bool enabled) {
  auto& autostart = app_.plugins().get<platform::AutostartPlugin>();
  (void)(enabled ? autostart.enable() : autostart.disable());
}

platform::Result<void> AppSavePorts::rebuild_tray() { return tray::host::rebuild_tray_icon(app_); }

core::commands::Answer settings_save(core::commands::Call& call) {
  AppSavePorts ports(call.app);
  // std::get throws if the first argument holds something other than JSON.
  return shell::settings_save::settings_save(ports, std::get<nlohmann::json>(call.args.at(0)));
}

}  // namespace tarvio::app
