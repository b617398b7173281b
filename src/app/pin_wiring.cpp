// SPDX-License-Identifier: MIT
#include "app/pin_wiring.hpp"

#include "app/lib.hpp"
#include "core/capture.hpp"
#include "snip/snip_save_session.hpp"
#include "snip/windows.hpp"

namespace tarvio::app::wiring {

// Builds the callbacks through which the pin host reaches settings, captures, monitors, windows,
// the clipboard and the save dialog. Nothing is looked up here: each callback does its work when
// called, and the captured shared pointers keep the settings and snip state alive as long as the
// callbacks exist.
pin::host::PinPorts pin_ports(std::shared_ptr<core::state::AppState> settings,
                              std::shared_ptr<snip::SnipStateHolder> snips) {
  pin::host::PinPorts ports;
  ports.settings = [settings] { return core::config::settings_snapshot(*settings); };
  ports.last_capture = [snips]() -> std::optional<pin::host::LastCapture> {
    auto& guarded = *snips->controller->state;
    // Held until the return, so the rectangle and display id come from the same capture.
    std::lock_guard lock(guarded.mutex);
    const auto& last = guarded.value.last_capture;
    if (!last) return std::nullopt;
    return pin::host::LastCapture{last->rect, last->displayId};
  };
  ports.monitors = [] { return core::capture::list_monitors(); };
  ports.windows = [] { return snip::windows::enumerate_windows(); };
  ports.clipboard = [] { return platform::create_clipboard(); };
  ports.app_handle = [] { return pin_host_app_handle(); };
  ports.choose_save_path = [](const core::saving::SaveDialogRequest& request) -> std::optional<std::string> {
    platform::App* app = app_handle();
    // Without an application there is no main thread to show the dialog on.
    if (app == nullptr) return std::nullopt;
    return snip::save::choose_path_on_main(*app, request);
  };
  return ports;
}

}  // namespace tarvio::app::wiring
