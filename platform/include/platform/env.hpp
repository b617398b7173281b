// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

// An environment switch is on only when its value is exactly "1". Any thread;
// the environment is read on every call.
bool env_switch_on(const char* name);

// Test mode: the switch E2E. Any thread; read on every call.
inline bool e2e_test_mode() { return env_switch_on("E2E"); }

}  // namespace platform
