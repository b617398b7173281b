// SPDX-License-Identifier: MIT
#include "app/actions.hpp"

#include <algorithm>

#include "app/lib.hpp"
#include "pin/pin_start.hpp"
#include "pin/pin_window.hpp"
#include "shell/settings_window.hpp"
#include "snip/snip.hpp"
#include "snip/snip_state.hpp"
#include "velmora/logging.hpp"

namespace tarvio::app {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";

void start_snip_session(platform::App& app) {
  auto& snips = app.states().state<snip::SnipStateHolder>();
  snip::start_snip_session(*snips.controller, app);
}

// The wrappers below give each pin function the shared pin state as well as the app, so they fit
// the one-argument `run` pointer of a row.
pin::host::PinStateHolder& pins_of(platform::App& app) { return app.states().state<pin::host::PinStateHolder>(); }

void start_pin(platform::App& app) { pin::host::start_pin(pins_of(app), app); }
void toggle_pins(platform::App& app) { pin::host::toggle_pins_visibility(pins_of(app), app); }
void toggle_click_through(platform::App& app) { pin::host::toggle_pin_click_through_at_cursor(pins_of(app), app); }

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid after
// the call; null means no row has that name.
const ActionRow* find_action(std::string_view action) {
  const auto& rows = action_table();
  auto found = std::find_if(rows.begin(), rows.end(), [action](const ActionRow& row) { return row.action == action; });
  return found == rows.end() ? nullptr : &*found;
}

void run_row(platform::App& app, const ActionRow& row) {
  if (row.run == nullptr) {
    velmora::logging::warn(kTarget, "not available in this build", {{"what", row.action}});
    return;
  }
  row.run(app);
}

}  // namespace

// Built once, on the first call; C++ makes that initialisation safe when several threads arrive
// together. Row names are views of string literals, so they never dangle.
const std::vector<ActionRow>& action_table() {
  static const std::vector<ActionRow> rows = {
      {"snip", "snip", start_snip_session},
      {"pin", "pin", start_pin},
      {"toggle-pins", "pin", toggle_pins},
      {"toggle-click-through", "pin", toggle_click_through},
      {"preferences", "shell", shell::show_settings_window},
  };
  return rows;
}

void run_action(platform::App& app, std::string_view action) {
  if (const ActionRow* row = find_action(action)) run_row(app, *row);
}

// The app is checked before the name, so an unknown name sent before set-up logs "dispatch before
// app ready", not "action not wired yet".
void dispatch_action(std::string_view action) {
  velmora::logging::info(kTarget, "dispatch", {{"action", action}});
  platform::App* app = app_handle();
  if (app == nullptr) {
    velmora::logging::warn(kTarget, "dispatch before app ready", {{"action", action}});
    return;
  }
  const ActionRow* row = find_action(action);
  if (row == nullptr) {
    velmora::logging::debug(kTarget, "action not wired yet", {{"action", action}});
    return;
  }
  run_row(*app, *row);
}

// The first callback looks the app up again at each call and ignores `app`; the second keeps a
// reference, so `app` must outlive the port. It also bypasses the table and its "dispatch" log
// line, unlike "preferences".
core::Actions actions_port(platform::App& app) {
  return {[](std::string_view action) { dispatch_action(action); },
          [&app] { shell::show_settings_window(app); }};
}

}  // namespace tarvio::app
