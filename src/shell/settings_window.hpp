// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.hpp"
#include "platform/app.hpp"

// The preferences window "settings": bringing it to the front, and the page
// commands that read the settings or move the window (besides saving, which
// settings_commands holds).
namespace tarvio::shell {

// Brings "settings" to the front: show, unminimize, focus, a moment on top,
// the taskbar entry refreshed. Each step's failure is dropped. Main thread
// (window calls wait for it: never with a state lock held).
void show_settings_window(platform::App& app);

}  // namespace tarvio::shell

namespace tarvio::shell::settings_commands {

using core::commands::Answer;
using core::commands::Call;

// Main thread. The settings record in the compact page form.
Answer settings_get(Call& call);
// Main thread. show_settings_window; null.
Answer settings_window_show(Call& call);
// Main thread. Minimizes "settings" (also the close command); null.
Answer settings_window_minimize(Call& call);
// Main thread. Logs msg under the target "frontend"; null.
Answer debug_log(Call& call);

}  // namespace tarvio::shell::settings_commands
