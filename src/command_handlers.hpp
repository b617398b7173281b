// SPDX-License-Identifier: MIT
#pragma once

#include "src/commands.hpp"

// The handlers of the page commands whose subsystem is the shell itself, or
// whose minimal form the shell needs before that subsystem lands (the page
// debug channel and the heartbeat it implies).
namespace tarvio::commands::handlers {

// Main thread. The settings record in the compact page form.
Answer settings_get(Call& call);
// Main thread. show_settings_window; null.
Answer settings_window_show(Call& call);
// Main thread. Minimizes "settings" (also the close command); null.
Answer settings_window_minimize(Call& call);
// Main thread. Logs msg under the target "frontend"; null.
Answer debug_log(Call& call);

}  // namespace tarvio::commands::handlers
