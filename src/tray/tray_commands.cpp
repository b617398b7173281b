// SPDX-License-Identifier: MIT
#include "tray/tray_commands.hpp"

#include "velmora/tray_menu.hpp"
#include "platform/plugins.hpp"
#include "tray/tray.hpp"
#include "tray/tray_host.hpp"
#include "tray/tray_window.hpp"

namespace tarvio::tray::handlers {

// Serves the tray-menu page's two calls: one binds exit, hide and dispatch to the live application
// and leaves the choice between them to run_tray_command, the other wraps the calling window for
// the kit's resize and turns a failure into its message text.
Answer tray_command(Call& call) {
  platform::App& app = call.app;
  tray::TrayCommandPorts ports{
      [&app](int code) { app.plugins().get<platform::ProcessPlugin>().exit(code); },
      [&app] { tray::window::hide_tray_menu(app); },
      [](std::string_view action) { host::actions().dispatch(action); },
  };
  tray::run_tray_command(std::get<std::string>(call.args.at(0)), ports);
  return nullptr;
}

Answer resize_tray_menu(Call& call) {
  auto window = call.app.window(call.window_label);
  if (!window) return std::unexpected(std::string("window not found: ") + call.window_label);
  // No focus time is given here, so the wrapper holds the default 0.
  auto adapted = tray::window::menu_window(window);
  auto resized = velmora::tray_menu::resize_tray_menu(*adapted, std::get<double>(call.args.at(0)),
                                                      std::get<double>(call.args.at(1)));
  if (!resized) return std::unexpected(resized.error().message);
  return nullptr;
}

}  // namespace tarvio::tray::handlers
