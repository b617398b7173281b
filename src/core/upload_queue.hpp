// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace velmora::sync_engine {
class SyncEngine;
}

namespace tarvio::core::upload_queue {

// Managed state: shared handle on the one sync engine. Capture finishing and
// the sync commands reach the engine only through it. The engine is null
// until the sync engine is part of the build.
struct SyncStateHolder {
  std::shared_ptr<velmora::sync_engine::SyncEngine> engine;
};

}  // namespace tarvio::core::upload_queue
