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
// Main thread. Counts as a heartbeat, then reports "renderer-input" to the
// end-to-end report, or logs "renderer-event" without one; null.
Answer snip_debug_event(Call& call);
// Main thread. Marks the overlay page alive while a session runs; null.
Answer renderer_heartbeat(Call& call);

}  // namespace tarvio::commands::handlers
