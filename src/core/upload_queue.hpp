// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace velmora::sync_engine {
class SyncEngine;
}

namespace tarvio::core::upload_queue {

// Managed state: shared handle on the one sync engine. Capture finishing and
// the sync commands reach the engine only through it.
struct SyncStateHolder {
  std::shared_ptr<velmora::sync_engine::SyncEngine> engine;
};

// Where a capture goes on the server: the folder (remoteDir without white
// space at both ends and without "/" at its end), the date and the name,
// joined by "/"; an empty folder leaves the date first.
std::string remote_path(std::string_view remote_dir, std::string_view date, std::string_view name);

// Today in local time, "%Y-%m-%d".
std::string local_date();

// Offers a finished capture (a copy, a save, the sync probe) to sync under
// today's folder. The engine decides from the settings whether sync is on;
// an accepted upload is stored by the engine's own thread, which starts the
// flush thread, so the caller (the main thread under the snip lock for a
// copy) never waits for the outbox write. Never fails. Any thread, after
// start-up registered the states.
void enqueue_capture_sync(platform::App& app, std::string name, std::vector<std::uint8_t> bytes);

}  // namespace tarvio::core::upload_queue
