// SPDX-License-Identifier: MIT
#pragma once

#include <expected>

#include "core/actions.hpp"
#include "platform/app.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/tray_icon.hpp"
#include "core/config.hpp"
#include "tray/hotkeys.hpp"
#include "tray/tray.hpp"

// The application's global hotkeys and tray icon: the two system facilities,
// created once on the main thread, bound to the action dispatcher and the
// tray menu. Set-up registers and builds through here; a settings save
// re-registers the hotkeys and rebuilds the icon through the same calls.
namespace tarvio::tray::host {

// The facilities, created at the first call. Main thread only (the GTK
// build needs GDK initialised, which set-up guarantees).
platform::GlobalShortcuts& global_shortcuts();
platform::TrayIconFacility& tray_icons();

// Replaces the application's hotkeys with these four, all or nothing (see
// hotkeys::register_hotkeys); each press runs `dispatch`. Main thread.
std::expected<void, hotkeys::HotkeyError> register_hotkeys(const core::config::HotkeySettings& hotkeys,
                                                           hotkeys::ActionDispatch dispatch);

// Left press → "snip", middle → "pin", right → the tray menu at the cursor.
tray::TrayActions tray_actions(platform::App& app, const core::Actions& actions);

// Builds "main-tray" and keeps `actions` for the tray's later clicks, its
// rebuilds and the tray-menu page's commands. Main thread.
platform::Result<void> build_tray_icon(platform::App& app, core::Actions actions);

// The port given to build_tray_icon; before that, one that does nothing. Main
// thread.
const core::Actions& actions();

// Drops "main-tray" and builds it again; the caller logs a failure. Main
// thread.
platform::Result<void> rebuild_tray_icon(platform::App& app);

}  // namespace tarvio::tray::host
