// SPDX-License-Identifier: MIT
#include "src/lib_hooks.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

#include "kit/logging.hpp"
#include "platform/include/threads.hpp"
#include "src/lib.hpp"
#include "src/probes.hpp"
#include "src/snip.hpp"

namespace tarvio::lib {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";

void not_in_build(std::string_view what) {
  velmora::logging::warn(kTarget, "not available in this build", {{"what", what}});
}

}  // namespace

std::filesystem::path executable_dir() {
  std::array<char, 4096> buffer{};
  auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

std::shared_ptr<velmora::sync_engine::SyncEngine> open_sync_engine(
    const SyncDataChoice&) {
  // The sync engine is not in this build: the holder keeps no engine and the
  // sync commands answer that they are not available.
  return nullptr;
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
void on_other_window_event(platform::App&, platform::Window&, const platform::WindowEvent&) {}
}  // namespace window_events

namespace setup_steps {
bool start_snip_watchdog(platform::App& app) { return snip::start_snip_watchdog(app); }
std::optional<std::string> register_hotkeys(platform::App&, const config::HotkeySettings&) {
  return std::string("hotkeys not available in this build");
}
std::optional<std::string> build_tray_menu_window(platform::App&) { return std::nullopt; }
platform::Result<void> build_tray_icon(platform::App&) { return {}; }
void on_deep_link_urls(platform::App&, const std::vector<std::string>&) {}
void act_on_process_args(platform::App&, const std::vector<std::string>&) {}
void start_e2e_probes(platform::App&) {
  // Until the probe host is wired, the autosnip probe alone: the snip
  // end-to-end tests start their session through it.
  const auto probes = probes::e2e_probes_to_start(probes::process_env());
  if (std::find(probes.begin(), probes.end(), probes::Probe::e2e_autosnip) == probes.end()) return;
  auto thread = platform::spawn_thread("e2e-autosnip", 0, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dispatch_action("snip");
  });
  if (thread) thread->detach();
}
void start_diagnostic_probes(platform::App&) {}
}  // namespace setup_steps

}  // namespace tarvio::lib
