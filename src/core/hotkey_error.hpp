// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <variant>

// Why a group of hotkeys was refused: the one error type of the hotkey
// registration, the settings save and the set-up log.
namespace tarvio::core::hotkeys {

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

}  // namespace tarvio::core::hotkeys
