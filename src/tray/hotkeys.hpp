// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/global_shortcuts.hpp"
#include "core/config.hpp"
#include "core/hotkey_error.hpp"

namespace tarvio::tray::hotkeys {

// Runs a named action ("snip", "pin", ...). The application passes its action
// dispatcher; it is called on the main thread, from the key event.
using ActionDispatch = std::function<void(std::string_view action)>;

// The error type lives in core, shared with the settings save.
using core::hotkeys::diagnostic;
using core::hotkeys::Duplicates;
using core::hotkeys::HotkeyError;
using core::hotkeys::RegisterFailed;

// Replaces every hotkey registration of the application with the four of
// `hotkeys`, all or nothing. Duplicates leaves the earlier registrations in
// force; RegisterFailed leaves none. Main thread only.
std::expected<void, HotkeyError> register_hotkeys(platform::GlobalShortcuts& shortcuts,
                                                  const core::config::HotkeySettings& hotkeys,
                                                  ActionDispatch dispatch);

// The handler bound to one registration: a press runs the action, a release
// does nothing. Main thread.
void on_hotkey(const ActionDispatch& dispatch, std::string_view action, platform::ShortcutState state);

// The start-up step: registers the hotkeys, logs a failure as "hotkey
// registration failed" and appends the end-to-end "ready" event with
// "hotkeyOk". Returns whether registration succeeded. Main thread.
bool register_at_startup(platform::GlobalShortcuts& shortcuts, const core::config::HotkeySettings& hotkeys,
                         ActionDispatch dispatch);

// Full Unicode lower-casing, code point by code point, as the duplicate test
// needs it. Any thread.
std::string lower_case(std::string_view text);

}  // namespace tarvio::tray::hotkeys
