// SPDX-License-Identifier: MIT
#include "snip/snip_save_session.hpp"

#include <cstdlib>
#include <ctime>
#include <future>

#include <fmt/format.h>

#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/save_dialog.hpp"
#include "core/save_dialog_wait.hpp"
#include "snip/snip.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"

namespace tarvio::snip::save {

// Connects the save routine to the live snip session: a port over the snip state and a set of
// callbacks for settings, clock, folders, dialog and upload queue. save_image builds both for one
// call and passes them to the overload that takes request, port and environment. The saving flag
// is tested and set under one lock, so of two saves starting together one gets true and the other
// false.
bool set_saving_flag(GuardedSnipState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.value.active || state.value.saving) return false;
  state.value.saving = true;
  return true;
}

void clear_saving_flag(GuardedSnipState& state) {
  std::lock_guard lock(state.mutex);
  // A second clear finds the flag already down and keeps the earlier closing time.
  if (state.value.saving) state.value.dialog_closed_at = std::chrono::steady_clock::now();
  state.value.saving = false;
}

bool SnipSessionPort::set_saving() { return set_saving_flag(*holder_.controller->state); }

// nullopt means no active session; an empty list means an active one whose overlays are not
// registered yet.
std::optional<std::vector<std::string>> SnipSessionPort::active_overlay_labels() {
  auto& guarded = *holder_.controller->state;
  std::lock_guard lock(guarded.mutex);
  if (!guarded.value.active) return std::nullopt;
  return guarded.value.overlay_labels;
}

// The save:: prefix is needed: inside the class the bare name finds this member, which takes no
// argument.
void SnipSessionPort::clear_saving_flag() { save::clear_saving_flag(*holder_.controller->state); }

void SnipSessionPort::finish_session(const SavedCapture& saved) {
  snip::finish_snip_session(*holder_.controller, app_, saved);
}

std::optional<std::string> choose_path_on_main(platform::App& app, const SaveDialogRequest& request) {
  platform::SaveDialogOptions options;
  if (request.parent_label) options.parent = app.window(*request.parent_label);
  options.start_folder = request.start_folder;
  options.suggested_name = request.suggested_name;
  options.filters = {{"PNG", {"png"}}, {"JPEG", {"jpg", "jpeg"}}};
  return core::save_dialog_wait::choose_save_path_on_main(std::move(options));
}

// The callbacks hold app by reference, so the result must not outlive it. Settings are read when
// called, not when this is built.
SaveEnvironment app_save_environment(platform::App& app) {
  SaveEnvironment env;
  env.settings = [&app] { return core::config::settings_snapshot(app.states().state<core::state::AppState>()); };
  env.env = [](const char* name) { return platform::env_value(name); };
  env.now = [] { return std::chrono::system_clock::now(); };
  env.desktop_dir = [] { return core::save_path::desktop_dir(); };
  env.desktop_dir_fallback = [] { return core::save_path::desktop_dir_fallback(); };
  env.window_shown = [&app](std::string_view label) {
    auto window = app.window(label);
    if (!window) return false;
    // A missing window and a failed visibility query both count as not shown.
    auto visible = window->is_visible();
    return visible && *visible;
  };
  env.choose_path = [&app](const SaveDialogRequest& request) { return choose_path_on_main(app, request); };
  env.queue_sync = [&app](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    core::upload_queue::enqueue_capture_sync(app, name, bytes);
  };
  return env;
}

SaveImageResult save_image(snip::SnipStateHolder& holder, platform::App& app, const SaveImageRequest& request) {
  SnipSessionPort port(holder, app);
  return save_image(request, port, app_save_environment(app));
}

}  // namespace tarvio::snip::save
