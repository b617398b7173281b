// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "velmora/tray_menu.hpp"
#include "platform/app.hpp"

// The tray-menu window over the application's web windows: building it,
// opening it at the cursor, the watchdog that rebuilds a page that stopped
// answering, and hiding it off-screen. The placement and watchdog rules are
// the kit's; this file gives them the real window.
namespace tarvio::tray::window {

// The one description of the tray-menu window; a rebuild uses it too.
extern const velmora::tray_menu::TrayMenuSpec kTrayMenuSpec;

// Hidden, frameless, transparent, always on top, not focused when created,
// no taskbar entry, no shadow, fixed size.
platform::WindowOptions window_options(const velmora::tray_menu::TrayMenuSpec& spec);

// Builds the window (hidden). Any thread: the build runs on the main thread.
platform::Result<std::shared_ptr<platform::Window>> build_window(platform::App& app,
                                                                const velmora::tray_menu::TrayMenuSpec& spec);

// The kit's view of a web window. set_focus passes `focus_time`, the time
// stamp of the user event that opened the menu (0: none). Any thread.
std::unique_ptr<velmora::tray_menu::MenuWindow> menu_window(std::shared_ptr<platform::Window> window,
                                                            std::uint32_t focus_time = 0);

// Opens the menu at the cursor, asks the page to fit and starts this
// showing's watchdog. `event_time`: the right-button press. Main thread.
void show_tray_menu(platform::App& app, std::uint32_t event_time);

// Hides "tray-menu" and parks it at (-32000, -32000); nothing without the
// window. Main thread.
void hide_tray_menu(platform::App& app);

// Destroys the window, builds it again from `spec` and shows it at the
// cursor. Runs on its own thread; window calls wait for the main thread.
void recreate(platform::App& app, const velmora::tray_menu::TrayMenuSpec& spec);

// Focus leaving "tray-menu" hides it, and so does a window-manager close,
// which it refuses. True when the event was the menu's. Main thread.
bool on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);

}  // namespace tarvio::tray::window
