// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/global_shortcuts.hpp"
#include "core/config.hpp"

namespace tarvio::tray::hotkeys {

// Runs a named action ("snip", "pin", ...). The application passes its action
// dispatcher; it is called on the main thread, from the key event.
using ActionDispatch = std::function<void(std::string_view action)>;

// Two of the four accelerator texts are equal after lower-casing.
struct Duplicates {
  bool operator==(const Duplicates&) const = default;
};
// The accelerator text, exactly as configured, that did not parse or that the
// system refused.
struct RegisterFailed {
  std::string accelerator;
  bool operator==(const RegisterFailed&) const = default;
};
using HotkeyError = std::variant<Duplicates, RegisterFailed>;

// The form used in log fields: `Duplicates` or `RegisterFailed("F3")`, the
// text quoted and escaped like a string literal.
std::string diagnostic(const HotkeyError& error);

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
