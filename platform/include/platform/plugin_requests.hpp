// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/bridge.hpp"

namespace platform {

// Requests a page sends to a framework plug-in: "plugin:<plugin>|<command>".
// Application commands carry no such prefix and are not gated.
bool is_plugin_request(std::string_view name);

// Answers one plug-in request through request.responder: refused with the
// text of access's error when the decision refuses it (or when there is no
// decision), else carried out on the calling window or the registered
// plug-in. Main thread.
void handle_plugin_request(App& app, Window& window, const CommandRequest& request,
                           const PluginAccess& access);

// True when the page in that window may listen to back-end events: the event
// plug-in's listen request would be admitted.
bool may_listen(const PluginAccess& access, std::string_view window_label);

}  // namespace platform
