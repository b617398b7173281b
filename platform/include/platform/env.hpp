// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// The one reader of the process environment. Any thread.
//
// Two kinds of variables: the system's (HOME, XDG_RUNTIME_DIR, GDK_SCALE, …),
// read on every call, and the program's own switches (names starting with
// "E2E", "TARVIO_" or "TV_"), read once into one record before any thread
// starts, so every module sees the same values under the same rules.
namespace platform {

enum class EnvText {
  Bytes,    // the value as it is
  Unicode,  // only valid UTF-8 counts; anything else reads as unset
};

// The variable's value; nothing when it is unset (or not text, for Unicode).
// A switch's value comes from the record (taken on first use if main did not).
std::optional<std::string> env_value(const char* name, EnvText text = EnvText::Bytes);

// Takes the record of the program's switches from the environment. main calls
// it once, after its own setenv and before any thread starts; tests call it
// again after changing a switch (test_support::EnvGuard does). Never while
// another thread may read a switch.
void read_switches();

// A switch is on only when its value is exactly "1".
bool env_switch_on(const char* name);

// Test mode: the switch E2E.
inline bool e2e_test_mode() { return env_switch_on("E2E"); }

}  // namespace platform
