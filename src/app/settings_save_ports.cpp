// SPDX-License-Identifier: MIT
#include "app/settings_save_ports.hpp"

#include "app/actions.hpp"
#include "core/state.hpp"
#include "platform/plugins.hpp"
#include "tray/tray_host.hpp"

namespace tarvio::app {
namespace {

shell::settings_save::HotkeyRefusal refusal_of(const tray::hotkeys::HotkeyError& error) {
  if (const auto* failed = std::get_if<tray::hotkeys::RegisterFailed>(&error))
    return {shell::settings_save::HotkeyRefusal::Kind::register_failed, failed->accelerator};
  return {shell::settings_save::HotkeyRefusal::Kind::duplicates, {}};
}

}  // namespace

AppSavePorts::AppSavePorts(platform::App& app)
    : AppStateSavePorts(app.states().state<core::state::AppState>()), app_(app) {}

std::expected<void, shell::settings_save::HotkeyRefusal> AppSavePorts::register_hotkeys(
    const core::config::HotkeySettings& hotkeys) {
  auto registered = tray::host::register_hotkeys(hotkeys, actions_port(app_).dispatch);
  if (!registered) return std::unexpected(refusal_of(registered.error()));
  return {};
}

void AppSavePorts::set_launch_at_login(bool enabled) {
  auto& autostart = app_.plugins().get<platform::AutostartPlugin>();
  (void)(enabled ? autostart.enable() : autostart.disable());
}

platform::Result<void> AppSavePorts::rebuild_tray() { return tray::host::rebuild_tray_icon(app_); }

core::commands::Answer settings_save(core::commands::Call& call) {
  AppSavePorts ports(call.app);
  return shell::settings_save::settings_save(ports, std::get<nlohmann::json>(call.args.at(0)));
}

}  // namespace tarvio::app
