// SPDX-License-Identifier: MIT
// The tray icon and the tray-menu page's commands.
#include "tray/tray.hpp"

#include <array>
#include <string>
#include <utility>

#include "velmora/logging.hpp"

namespace tarvio::tray {
namespace {

// Puts up the tray icon, maps its mouse buttons to actions and carries out the commands of the
// tray menu. build_tray_icon gives the facility a handler that owns the TrayActions and passes
// events to on_tray_icon_event. Menu commands take a separate path: run_tray_command lets
// tray_command_effect classify the name, then acts through its ports.
constexpr std::string_view kTarget = "tarvio_app_lib::tray";
constexpr std::string_view kCommandsTarget = "tarvio_app_lib::commands";

}  // namespace

platform::Result<void> build_tray_icon(platform::TrayIconFacility& facility, TrayActions actions) {
  platform::TrayIconSpec spec{std::string(kTrayId), std::string(icon_png()), std::string(kTooltip)};
  // The actions move into the handler, so they live as long as it does and not just for this call.
  auto handler = [actions = std::move(actions)](const platform::TrayIconEvent& event) {
    on_tray_icon_event(actions, event);
  };
  if (auto added = facility.add(spec, std::move(handler)); !added) return added;
  if (!facility.host_present()) {
    // Not the fatal "refused" case: the icon appears once a host starts.
    velmora::logging::info(kTarget, "no notification area host; tray icon stays invisible until one starts");
  }
  return {};
}

void on_tray_icon_event(const TrayActions& actions, const platform::TrayIconEvent& event) {
  // Acts on the press alone, so the release of the same click does not run the action again.
  if (event.kind != platform::TrayEventKind::Click || event.state != platform::TrayButtonState::Down) return;
  switch (event.button) {
    case platform::TrayButton::Left:
      if (actions.dispatch) actions.dispatch("snip");
      break;
    case platform::TrayButton::Right:
      if (actions.show_tray_menu) actions.show_tray_menu(event);
      break;
    case platform::TrayButton::Middle:
      if (actions.dispatch) actions.dispatch("pin");
      break;
  }
}

// The old icon is removed first because the new one uses the same id. If building fails, the old
// icon is not put back and the failure is only logged.
void rebuild_tray_icon(platform::TrayIconFacility& facility, TrayActions actions) {
  facility.remove(kTrayId);
  if (auto built = build_tray_icon(facility, std::move(actions)); !built) {
    velmora::logging::error(kTarget, "tray recreate failed", {{"err", built.error().message}});
  }
}

TrayCommandEffect tray_command_effect(std::string_view action) {
  // Names must match exactly. A new menu action has to be listed here, or it is classed as Unknown
  // and only logged.
  static constexpr std::array<std::string_view, 5> dispatched{"snip", "pin", "toggle-pins",
                                                              "toggle-click-through", "preferences"};
  if (action == "quit") return TrayCommandEffect::Quit;
  if (action == "hide") return TrayCommandEffect::Hide;
  for (auto name : dispatched) {
    if (action == name) return TrayCommandEffect::HideAndDispatch;
  }
  return TrayCommandEffect::Unknown;
}

void run_tray_command(std::string_view action, const TrayCommandPorts& ports) {
  velmora::logging::info(kCommandsTarget, "tray menu command", {{"action", action}});
  switch (tray_command_effect(action)) {
    case TrayCommandEffect::Quit:
      ports.exit(0);
      break;
    case TrayCommandEffect::Hide:
      ports.hide_tray_menu();
      break;
    case TrayCommandEffect::HideAndDispatch:
      // The menu is told to hide before the action is dispatched, so the order matters to actions
      // that follow.
      ports.hide_tray_menu();
      ports.dispatch(action);
      break;
    case TrayCommandEffect::Unknown:
      velmora::logging::warn(kCommandsTarget, "unknown tray menu action", {{"action", action}});
      break;
  }
}

}  // namespace tarvio::tray
