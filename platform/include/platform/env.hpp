// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// The one reader of the process environment. The environment is read on every
// call; it is written only in main before any thread starts. Any thread.
namespace platform {

enum class EnvText {
  Bytes,    // the value as it is
  Unicode,  // only valid UTF-8 counts; anything else reads as unset
};

// The variable's value; nothing when it is unset (or not text, for Unicode).
std::optional<std::string> env_value(const char* name, EnvText text = EnvText::Bytes);

// An environment switch is on only when its value is exactly "1".
bool env_switch_on(const char* name);

// Test mode: the switch E2E.
inline bool e2e_test_mode() { return env_switch_on("E2E"); }

}  // namespace platform
