// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string_view>

#include "platform/error.hpp"
#include "platform/tray_icon.hpp"

namespace tarvio::tray {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTooltip = "Tarvio";

// The icon artwork: a 256 x 256 8-bit RGBA PNG kept in the program.
std::string_view icon_png();

// What a tray click reaches. Both run on the main thread, straight from the
// click handler.
struct TrayActions {
  std::function<void(std::string_view action)> dispatch;
  // Opens the tray-menu window at the cursor; gets the right-button press so
  // the window can take focus with its time stamp.
  std::function<void(const platform::TrayIconEvent& press)> show_tray_menu;
};

// Builds the icon "main-tray" with its image and tooltip and on_tray_icon_event
// as handler. Fails when the image does not decode or the system refuses the
// icon. Without a notification-area host the icon stays invisible: that is
// logged and counts as success. Main thread.
platform::Result<void> build_tray_icon(platform::TrayIconFacility& facility, TrayActions actions);

// Only presses act: left → "snip", right → the tray menu, middle → "pin".
// Releases, double clicks and pointer movement do nothing. Main thread.
void on_tray_icon_event(const TrayActions& actions, const platform::TrayIconEvent& event);

// After a settings save: drops the icon and builds it again, so exactly one
// "main-tray" exists. A failure is logged ("tray recreate failed"); the
// program goes on without an icon. Main thread.
void rebuild_tray_icon(platform::TrayIconFacility& facility, TrayActions actions);

// The tray-menu page's `tray_command`: what an action text asks for.
enum class TrayCommandEffect { Quit, Hide, HideAndDispatch, Unknown };
TrayCommandEffect tray_command_effect(std::string_view action);

struct TrayCommandPorts {
  std::function<void(int code)> exit;       // the framework's exit
  std::function<void()> hide_tray_menu;
  std::function<void(std::string_view action)> dispatch;
};

// Body of the `tray_command` command: logs "tray menu command", then quits,
// hides, or hides and dispatches; an unknown text only warns. The command
// answers null in every case. Main thread.
void run_tray_command(std::string_view action, const TrayCommandPorts& ports);

}  // namespace tarvio::tray
