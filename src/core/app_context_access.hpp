// SPDX-License-Identifier: MIT
#pragma once

// Which window may call which plug-in command. Checked by the framework
// before any plug-in command runs; application commands are not gated.
// Any thread: the access table is immutable.

#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/error.hpp"
#include "core/app_context.hpp"

namespace tarvio::core::app_context {

// Window-label globs: '*' matches any run of characters, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

// The rejection a page receives, naming the command and the calling window.
std::string not_allowed_text(std::string_view plugin, std::string_view command,
                             std::string_view window_label);

// Allowed when a grant for "plugin|command" names a pattern that matches the
// calling window's label and the page is one of our own (local) pages.
// Otherwise an error with ErrorCode::InvalidArgument and not_allowed_text.
platform::Result<void> check_plugin_access(const AppContext& ctx, std::string_view plugin,
                                           std::string_view command, std::string_view window_label,
                                           bool local_page = true);

// The decision for any request a page sends: plugin is empty for an
// application command, which every one of our own pages may call; plug-in
// commands go through check_plugin_access.
platform::Result<void> check_command_access(const AppContext& ctx, std::string_view plugin,
                                            std::string_view command, std::string_view window_label,
                                            bool local_page = true);

// The decision the framework consults for every plug-in request and event
// delivery: check_plugin_access over ctx's table, for our own pages (the
// framework refuses messages from any other origin before asking).
platform::PluginAccess plugin_access(const AppContext& ctx);

}  // namespace tarvio::core::app_context
