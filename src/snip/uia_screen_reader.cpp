// SPDX-License-Identifier: MIT
#include "snip/uia_screen_reader.hpp"

#include <mutex>

#include "velmora/logging.hpp"

namespace tarvio::snip {
namespace {

// Keeps the desktop's accessibility switch held for the program and tells others whether it is.
// Hold, status and released mark share one mutex. After a release, further holds do nothing until
// set_screen_reader_status clears the mark.
constexpr std::string_view kTarget = "tarvio_app_lib::snip";

// The screen-reader marker's lock; it also orders a hold still under way
// before the release at the program's end.
std::mutex g_marker_mutex;
std::unique_ptr<platform::AccessibilitySwitchHold> g_hold;
std::shared_ptr<platform::AccessibilityStatus> g_status;
bool g_released = false;

}  // namespace

void hold_screen_reader_flag(const std::filesystem::path& folder) {
  std::lock_guard lock(g_marker_mutex);
  if (g_hold || g_released) return;
  // Created once and kept, so a later call after a failed hold tries again with the same status.
  if (!g_status) g_status = platform::create_accessibility_status();
  auto hold = platform::hold_accessibility_switch(g_status, folder);
  if (!hold) {
    velmora::logging::warn(kTarget, "accessibility switch not held; applications may offer no elements",
                           {{"err", hold.error().message}});
    return;
  }
  g_hold = std::move(*hold);
  velmora::logging::info(kTarget, "accessibility switch held", {{"userValue", g_hold->user_value()}});
}

void release_screen_reader_flag() {
  std::lock_guard lock(g_marker_mutex);
  // Set even when nothing is held, so a hold still waiting for the lock finds it and returns.
  g_released = true;
  if (!g_hold) return;
  // Read before the reset, which destroys the object that knows it.
  const bool user = g_hold->user_value();
  g_hold.reset();
  velmora::logging::info(kTarget, "accessibility switch released", {{"userValue", user}});
}

bool screen_reader_marker() {
  std::lock_guard lock(g_marker_mutex);
  return g_hold != nullptr;
}

void set_screen_reader_status(std::shared_ptr<platform::AccessibilityStatus> status) {
  std::lock_guard lock(g_marker_mutex);
  g_status = std::move(status);
  g_released = false;
}

}  // namespace tarvio::snip
