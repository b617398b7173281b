// SPDX-License-Identifier: MIT
#pragma once

#include "src/commands.hpp"

// The two commands of the tray-menu page.
namespace tarvio::commands::handlers {

// Main thread. "quit" exits with code 0 through the process plug-in; "hide"
// hides the menu; the five menu actions hide it and dispatch the action;
// other texts only warn. Answers null.
Answer tray_command(Call& call);

// Main thread. The page's size report, which is also its heartbeat: resizes
// the calling window to width x height (logical) keeping its bottom edge.
// Answers null, or the failed window operation's text.
Answer resize_tray_menu(Call& call);

}  // namespace tarvio::commands::handlers
