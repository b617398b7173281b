// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/include/app.hpp"
#include "platform/include/bridge.hpp"

namespace platform {

// Requests a page sends to a framework plug-in: "plugin:<plugin>|<command>".
// Application commands carry no such prefix and are not gated.
bool is_plugin_request(std::string_view name);

// The access table: which window may call which plug-in command. "settings"
// may use the window (minimize, start dragging, toggle maximize,
// is-maximized), event, deep-link (current link), process (exit, restart)
// and updater requests; "overlay-*" only event listen and unlisten; every
// other window none.
bool plugin_request_allowed(std::string_view window_label, std::string_view plugin,
                            std::string_view command);

// Answers one plug-in request through request.responder: refused with
// "{plugin}.{command} not allowed on window `{label}`" when the table has no
// grant, else carried out on the calling window or the registered plug-in.
// Main thread.
void handle_plugin_request(App& app, Window& window, const CommandRequest& request);

}  // namespace platform
