// SPDX-License-Identifier: MIT
#include "core/upload_queue.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/config.hpp"
#include "core/state.hpp"
#include "velmora/sync_engine.hpp"
#include "velmora/sync_url.hpp"

namespace tarvio::core::upload_queue {

// Works out where a capture goes on the server and hands its bytes to the sync engine. The
// settings are read once per capture, so the remote folder in the path and the one given to the
// engine agree; whether anything is uploaded is left to the engine.
std::string remote_path(std::string_view remote_dir, std::string_view date, std::string_view name) {
  // Unicode white space, as the settings page trims its fields.
  const std::string trimmed = velmora::sync_url::trim_unicode_space(remote_dir);
  std::string_view folder = trimmed;
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // A folder of only slashes ends up empty too: "/" with "2024-05-01" and "a.png" gives
  // "2024-05-01/a.png", without a leading slash.
  if (folder.empty()) return fmt::format("{}/{}", date, name);
  return fmt::format("{}/{}/{}", folder, date, name);
}

std::string local_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:%Y-%m-%d}", local);
}

void enqueue_capture_sync(platform::App& app, std::string name, std::vector<std::uint8_t> bytes) {
  const auto sync = config::settings_snapshot(app.states().state<state::AppState>()).sync;
  auto& engine = *app.states().state<SyncStateHolder>().engine;
  engine.enqueue_in_background({sync.enabled, sync.serverUrl, sync.username, sync.remoteDir},
                               remote_path(sync.remoteDir, local_date(), name), std::move(bytes));
}

}  // namespace tarvio::core::upload_queue
