// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string_view>

// What a subsystem asks of the application as a whole. The application builds
// the port (app::actions_port) and hands it down at set-up to the tray, the
// hotkeys and the shell wiring; no module below src/app reaches up for it.
namespace tarvio::core {

struct Actions {
  // Runs a named action ("snip", "pin", "toggle-pins", "toggle-click-through",
  // "preferences") through the application's action table; other names only
  // log. Dropped before set-up has run. Any thread.
  std::function<void(std::string_view action)> dispatch;
  // Brings "settings" to the front. Main thread.
  std::function<void()> show_settings_window;
};

}  // namespace tarvio::core
