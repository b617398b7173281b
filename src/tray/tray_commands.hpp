// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.hpp"

// The two commands of the tray-menu page.
namespace tarvio::tray::handlers {

using core::commands::Answer;
using core::commands::Call;

// Main thread. "quit" exits with code 0 through the process plug-in; "hide"
// hides the menu; the five menu actions hide it and dispatch the action;
// other texts only warn. Answers null.
Answer tray_command(Call& call);

// Main thread. The page's size report, which is also its heartbeat: resizes
// the calling window to width x height (logical) keeping its bottom edge.
// Answers null, or the failed window operation's text.
Answer resize_tray_menu(Call& call);

}  // namespace tarvio::tray::handlers
