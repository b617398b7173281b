// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "core/actions.hpp"
#include "platform/app.hpp"

// The named actions a hotkey, the tray icon, the tray menu or a probe can ask
// for, and the one dispatcher that runs them.
namespace tarvio::app {

// One row per action. A row whose subsystem is not in the build has no `run`:
// dispatching it logs "not available in this build" with the action as
// "what". A subsystem that lands fills in its rows' `run`; the dispatcher and
// its callers stay as they are.
struct ActionRow {
  std::string_view action;
  std::string_view owner;  // the subsystem that answers
  void (*run)(platform::App& app) = nullptr;
};

// The rows, in a fixed order. Any thread.
const std::vector<ActionRow>& action_table();

// Runs the row of `action` on `app` without the dispatcher's log line (the
// second-instance `pin` command uses it). Unknown names do nothing. Main thread.
void run_action(platform::App& app, std::string_view action);

// Any thread. Logs "dispatch", then runs the matching row on the application
// set-up stored; before set-up the action is dropped ("dispatch before app
// ready"), an unknown name only logs ("action not wired yet").
void dispatch_action(std::string_view action);

// The port handed down at set-up (tray, hotkeys): dispatch_action and the
// settings window of `app`.
core::Actions actions_port(platform::App& app);

}  // namespace tarvio::app
