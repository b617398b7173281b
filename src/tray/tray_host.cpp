// SPDX-License-Identifier: MIT
#include "tray/tray_host.hpp"

#include <memory>

#include "tray/tray_window.hpp"

namespace tarvio::tray::host {
namespace {

// Created on the main thread at first use and kept for the process: key
// grabs and the icon belong to the one X connection of the main loop.
std::unique_ptr<platform::GlobalShortcuts>& shortcuts_slot() {
  // Keeps the two system facilities and the current action port in function-local statics and
  // binds clicks and key presses to them. Building the icon stores the port first and makes the
  // click handlers from the stored one, so a rebuild needs nothing but the application. The lazy
  // creation takes no lock and relies on its callers staying on one thread.
  static std::unique_ptr<platform::GlobalShortcuts> slot;
  return slot;
}

std::unique_ptr<platform::TrayIconFacility>& tray_slot() {
  static std::unique_ptr<platform::TrayIconFacility> slot;
  return slot;
}

core::Actions& actions_slot() {
  static core::Actions slot{[](std::string_view) {}, [] {}};
  return slot;
}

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

std::expected<void, hotkeys::HotkeyError> register_hotkeys(const core::config::HotkeySettings& hotkeys,
                                                           hotkeys::ActionDispatch dispatch) {
  return hotkeys::register_hotkeys(global_shortcuts(), hotkeys, std::move(dispatch));
}

// dispatch is copied into the result but app is held by reference, so the application has to
// outlive the handlers.
tray::TrayActions tray_actions(platform::App& app, const core::Actions& actions) {
  return {actions.dispatch,
          [&app](const platform::TrayIconEvent& press) { tray::window::show_tray_menu(app, press.time); }};
}

platform::Result<void> build_tray_icon(platform::App& app, core::Actions actions) {
  actions_slot() = std::move(actions);
  return tray::build_tray_icon(tray_icons(), tray_actions(app, actions_slot()));
}

const core::Actions& actions() { return actions_slot(); }

platform::Result<void> rebuild_tray_icon(platform::App& app) {
  tray_icons().remove(tray::kTrayId);
  // The slot is copied into the by-value parameter, so build_tray_icon moves a separate object
  // back into it, not the slot onto itself.
  return build_tray_icon(app, actions_slot());
}

}  // namespace tarvio::tray::host
