// SPDX-License-Identifier: MIT
#include "src/lib_hooks.hpp"

#include <unistd.h>

#include <array>

#include "kit/logging.hpp"
#include "kit/sync_credentials.hpp"
#include "kit/sync_engine.hpp"
#include "platform/include/threads.hpp"
#include "src/hotkeys.hpp"
#include "src/lib.hpp"
#include "src/shell_wiring.hpp"
#include "src/snip.hpp"
#include "src/tray_host.hpp"
#include "src/tray_window.hpp"

namespace tarvio::lib {
namespace {

// Connects the start-up, the action dispatcher and the window events to the subsystems that do the
// work. Most functions pass the call on and turn its result into the form the caller expects; the
// pin actions only log a warning and leave their arguments untouched.
constexpr std::string_view kTarget = "tarvio_app_lib";

void not_in_build(std::string_view what) {
  velmora::logging::warn(kTarget, "not available in this build", {{"what", what}});
}

}  // namespace

std::filesystem::path executable_dir() {
  std::array<char, 4096> buffer{};
  auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // When the link cannot be read, the working directory stands in for the program's folder.
  if (length <= 0) return std::filesystem::current_path();
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

std::shared_ptr<velmora::sync_engine::SyncEngine> open_sync_engine(
    const SyncDataChoice& choice) {
  auto credentials = velmora::sync_engine::credential_store_from_env();
  // No folder means test mode without SYNC_DATA_DIR; the engine then comes from open_memory. The
  // credentials are moved in either branch, but only one of them runs.
  if (choice.folder) return velmora::sync_engine::open(*choice.folder, std::move(credentials));
  return velmora::sync_engine::open_memory(std::move(credentials));
}

namespace actions {
void start_snip_session(snip_state::SnipStateHolder& snips, platform::App& app) {
  snip::start_snip_session(*snips.controller, app);
}
void start_pin(pin_host::PinStateHolder&, platform::App&) { not_in_build("pin"); }
void toggle_pins_visibility(pin_host::PinStateHolder&, platform::App&) {
  not_in_build("toggle-pins");
}
void toggle_pin_click_through_at_cursor(pin_host::PinStateHolder&, platform::App&) {
  not_in_build("toggle-click-through");
}
}  // namespace actions

namespace window_events {
void on_other_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  // The tray window sees the event first; when it answers true, the shell wiring does not get it.
  if (tray_window::on_window_event(app, window, event)) return;
  shell_wiring::on_window_event(app, window, event);
}
}  // namespace window_events

namespace setup_steps {
bool start_snip_watchdog(platform::App& app) { return snip::start_snip_watchdog(app); }
std::optional<std::string> register_hotkeys(platform::App&, const config::HotkeySettings& hotkeys) {
  // The result is inverted here: a successful registration gives nothing, a failed one the text to
  // report.
  if (auto registered = tray_host::register_hotkeys(hotkeys); !registered) {
    return hotkeys::diagnostic(registered.error());
  }
  return std::nullopt;
}
std::optional<std::string> build_tray_menu_window(platform::App& app) {
  // The window stays open when the reference goes.
  if (auto built = tray_window::build_window(app, tray_window::kTrayMenuSpec); !built) {
    return built.error().message;
  }
  return std::nullopt;
}
platform::Result<void> build_tray_icon(platform::App& app) { return tray_host::build_tray_icon(app); }
}  // namespace setup_steps

}  // namespace tarvio::lib
