// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/app.hpp"
#include "src/pin_host.hpp"
#include "src/snip_state.hpp"
#include "src/config.hpp"
#include "src/sync_commands.hpp"

// The points where the start-up and the action dispatcher reach subsystems
// that join the build later (snipping, pins, hotkeys, tray, sync, command
// line, probes). Each is one function here; until its subsystem lands it
// logs that it is not available and does nothing else. Replace a body when
// the subsystem arrives; the callers stay as they are.
namespace tarvio::lib {

struct SyncDataChoice;

// The sync engine on the chosen folder, or the memory-only engine.
std::shared_ptr<velmora::sync_engine::SyncEngine> open_sync_engine(
    const SyncDataChoice& choice);

void set_pin_host_app_handle(platform::App* app);

namespace actions {
void start_snip_session(snip_state::SnipStateHolder& snips, platform::App& app);
void start_pin(pin_host::PinStateHolder& pins, platform::App& app);
void toggle_pins_visibility(pin_host::PinStateHolder& pins, platform::App& app);
void toggle_pin_click_through_at_cursor(pin_host::PinStateHolder& pins, platform::App& app);
}  // namespace actions

namespace window_events {
// Everything but the minimize-on-close of "settings". Main thread.
void on_other_window_event(platform::App& app, platform::Window& window,
                           const platform::WindowEvent& event);
}  // namespace window_events

namespace setup_steps {
// Set-up step 2: the "snip-watchdog" thread. False when none is started.
bool start_snip_watchdog(platform::App& app);
// Step 9. Empty text on success, else the error's diagnostic form.
std::optional<std::string> register_hotkeys(platform::App& app, const config::HotkeySettings& hotkeys);
// Step 10. Empty on success, else the error.
std::optional<std::string> build_tray_menu_window(platform::App& app);
// Step 11. A failure stops the program.
platform::Result<void> build_tray_icon(platform::App& app);
}  // namespace setup_steps

}  // namespace tarvio::lib
