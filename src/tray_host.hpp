// SPDX-License-Identifier: MIT
#pragma once

#include <expected>

#include "platform/include/app.hpp"
#include "platform/include/global_shortcuts.hpp"
#include "platform/include/tray_icon.hpp"
#include "src/config.hpp"
#include "src/hotkeys.hpp"
#include "src/tray.hpp"

// The application's global hotkeys and tray icon: the two system facilities,
// created once on the main thread, bound to the action dispatcher and the
// tray menu. Set-up registers and builds through here; a settings save
// re-registers the hotkeys and rebuilds the icon through the same calls.
namespace tarvio::tray_host {

// The facilities, created at the first call. Main thread only (the GTK
// build needs GDK initialised, which set-up guarantees).
platform::GlobalShortcuts& global_shortcuts();
platform::TrayIconFacility& tray_icons();

// Replaces the application's hotkeys with these four, all or nothing (see
// hotkeys::register_hotkeys); each press runs lib::dispatch_action. Main
// thread.
std::expected<void, hotkeys::HotkeyError> register_hotkeys(const config::HotkeySettings& hotkeys);

// Left press → "snip", middle → "pin", right → the tray menu at the cursor.
tray::TrayActions tray_actions(platform::App& app);

// Builds "main-tray". Main thread.
platform::Result<void> build_tray_icon(platform::App& app);

// Drops "main-tray" and builds it again; the caller logs a failure. Main
// thread.
platform::Result<void> rebuild_tray_icon(platform::App& app);

}  // namespace tarvio::tray_host
