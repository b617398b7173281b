// SPDX-License-Identifier: MIT
#pragma once
// The page commands of sync: upload everything queued now, the status and
// history views, retry of a dead-lettered upload, the connection test and
// the WebDAV password. They work on the one engine in SyncStateHolder and a
// snapshot of the sync settings; the engine logs as "velmora::sync_engine".

#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "velmora/sync_engine.hpp"

namespace tarvio::sync {

velmora::sync_engine::SyncSettings engine_settings(const core::config::SyncConfig& sync);

// The answer of `sync`: `error` and `firstError` only when there is one.
nlohmann::ordered_json batch_answer_json(const velmora::sync_engine::BatchSummary& summary);
// `last` of the status: `error` and `firstError` always, null when there is none.
nlohmann::ordered_json last_batch_json(const velmora::sync_engine::BatchSummary& summary);
nlohmann::ordered_json status_json(const velmora::sync_engine::SyncStatus& status,
                                   const core::config::SyncConfig& config);
// Newest first, at most 500 records.
nlohmann::ordered_json history_json(const std::vector<velmora::sync_engine::HistoryRecord>& records);

namespace handlers {
using core::commands::Answer;
using core::commands::Call;
// `sync` and `sync_test_connection` make network requests: their rows run
// them on the blocking pool, and the page is answered when they are done.
Answer sync(Call& call);
Answer sync_status(Call& call);
Answer sync_history(Call& call);
Answer sync_retry(Call& call);
Answer sync_test_connection(Call& call);
Answer sync_set_password(Call& call);
}  // namespace handlers

}  // namespace tarvio::sync
