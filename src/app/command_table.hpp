// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "core/commands.hpp"
#include "platform/app.hpp"

// The page commands of the application: one row per command (name, owning
// subsystem, how it runs, its arguments, its handler). The dispatcher
// mechanics are core::commands; this is only the table and its entry points.
namespace tarvio::app {

// The 60 page commands. Built once; any thread.
const core::commands::CommandTable& command_table();

// Exact, case-sensitive match; null when nothing matches. Any thread.
const core::commands::CommandSpec* find_command(std::string_view name);

// The command handler given to the framework. Main thread. True when the name
// matched (the request is answered now or by a task); false leaves the
// "Command {name} not found" rejection to the framework.
bool dispatch_command(platform::App& app, platform::CommandRequest request);
bool invoke_handler(platform::App& app, platform::CommandRequest request);

}  // namespace tarvio::app
