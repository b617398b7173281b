// SPDX-License-Identifier: MIT
#include "src/tray_host.hpp"

#include <memory>

#include "src/lib.hpp"
#include "src/tray_window.hpp"

namespace tarvio::tray_host {
namespace {

// Created on the main thread at first use and kept for the process: key
// grabs and the icon belong to the one X connection of the main loop.
std::unique_ptr<platform::GlobalShortcuts>& shortcuts_slot() {
  static std::unique_ptr<platform::GlobalShortcuts> slot;
  return slot;
}

std::unique_ptr<platform::TrayIconFacility>& tray_slot() {
  static std::unique_ptr<platform::TrayIconFacility> slot;
  return slot;
}

void dispatch(std::string_view action) { lib::dispatch_action(action); }

}  // namespace

platform::GlobalShortcuts& global_shortcuts() {
  auto& slot = shortcuts_slot();
  if (!slot) slot = platform::create_global_shortcuts();
  return *slot;
}

platform::TrayIconFacility& tray_icons() {
  auto& slot = tray_slot();
  if (!slot) slot = platform::create_tray_icon();
  return *slot;
}

std::expected<void, hotkeys::HotkeyError> register_hotkeys(const config::HotkeySettings& hotkeys) {
  return hotkeys::register_hotkeys(global_shortcuts(), hotkeys, dispatch);
}

tray::TrayActions tray_actions(platform::App& app) {
  return {dispatch, [&app](const platform::TrayIconEvent& press) { tray_window::show_tray_menu(app, press.time); }};
}

platform::Result<void> build_tray_icon(platform::App& app) {
  return tray::build_tray_icon(tray_icons(), tray_actions(app));
}

platform::Result<void> rebuild_tray_icon(platform::App& app) {
  tray_icons().remove(tray::kTrayId);
  return build_tray_icon(app);
}

}  // namespace tarvio::tray_host
