// SPDX-License-Identifier: MIT
#include "sync/sync_commands.hpp"

#include <algorithm>

#include "core/state.hpp"
#include "core/upload_queue.hpp"
#include "platform/keyring_refusal.hpp"
#include "velmora/logging.hpp"
#include "velmora/sync_credentials.hpp"
#include "velmora/sync_outbox.hpp"
#include "velmora/sync_url.hpp"

namespace tarvio::sync {
namespace {

namespace se = velmora::sync_engine;
using nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "tarvio_app_lib::sync_commands";

core::config::SyncConfig sync_config(platform::App& app) {
  return core::config::settings_snapshot(app.states().state<core::state::AppState>()).sync;
}

se::SyncEngine& engine_of(platform::App& app) {
  return *app.states().state<core::upload_queue::SyncStateHolder>().engine;
}

void put_optional(ordered_json& out, const char* name, const std::optional<std::string>& text, bool always) {
  if (text) {
    out[name] = *text;
  } else if (always) {
    out[name] = nullptr;
  }
}

// `firstError` names the first failure even when it was only scheduled for
// retry: such a batch counts nothing as failed, yet the user must learn that
// the server refused it.
ordered_json summary_json(const se::BatchSummary& summary, bool error_always) {
  ordered_json out;
  out["uploaded"] = summary.uploaded;
  out["skipped"] = summary.skipped;
  out["failed"] = summary.failed;
  put_optional(out, "error", summary.error, error_always);
  put_optional(out, "firstError", summary.firstError, error_always);
  out["finishedAt"] = summary.finishedAt;
  return out;
}

ordered_json phase_json(const se::SyncStatus& status) {
  ordered_json out;
  switch (status.phase) {
    case se::SyncPhase::Disabled: out["phase"] = "disabled"; break;
    case se::SyncPhase::NotConfigured: out["phase"] = "notConfigured"; break;
    case se::SyncPhase::Idle: out["phase"] = "idle"; break;
    case se::SyncPhase::Syncing:
      out["phase"] = "syncing";
      out["pending"] = status.pending;
      break;
  }
  return out;
}

ordered_json config_json(const core::config::SyncConfig& config) {
  ordered_json out;
  out["enabled"] = config.enabled;
  out["serverUrl"] = config.serverUrl;
  out["username"] = config.username;
  out["remoteDir"] = config.remoteDir;
  return out;
}

const std::string& string_arg(const core::commands::Call& call) { return std::get<std::string>(call.args.at(0)); }

}  // namespace

se::SyncSettings engine_settings(const core::config::SyncConfig& sync) {
  return {sync.enabled, sync.serverUrl, sync.username, sync.remoteDir};
}

ordered_json batch_answer_json(const se::BatchSummary& summary) { return summary_json(summary, false); }

ordered_json last_batch_json(const se::BatchSummary& summary) { return summary_json(summary, true); }

ordered_json status_json(const se::SyncStatus& status, const core::config::SyncConfig& config) {
  ordered_json out;
  out["phase"] = phase_json(status);
  if (status.last) out["last"] = last_batch_json(*status.last);
  out["config"] = config_json(config);
  out["hasPassword"] = status.hasPassword;
  if (status.passwordError) out["passwordError"] = *status.passwordError;
  out["failedPending"] = status.failedPending;
  return out;
}

ordered_json history_json(const std::vector<se::HistoryRecord>& records) {
  ordered_json out = ordered_json::array();
  const auto count = std::min(records.size(), velmora::sync_outbox::kHistoryLimit);
  for (std::size_t i = 0; i < count; ++i) out.push_back(velmora::sync_outbox::history_record_json(records[i]));
  return out;
}

namespace handlers {

Answer sync(Call& call) {
  auto summary = engine_of(call.app).upload_all(engine_settings(sync_config(call.app)));
  if (!summary) return std::unexpected(summary.error());
  return batch_answer_json(*summary);
}

Answer sync_status(Call& call) {
  const auto config = sync_config(call.app);
  return status_json(engine_of(call.app).status(engine_settings(config)), config);
}

Answer sync_history(Call& call) { return history_json(engine_of(call.app).history()); }

Answer sync_retry(Call& call) {
  return ordered_json(engine_of(call.app).retry(engine_settings(sync_config(call.app)), string_arg(call)));
}

Answer sync_test_connection(Call& call) {
  if (auto reached = engine_of(call.app).test_connection(engine_settings(sync_config(call.app))); !reached) {
    // The page shows a sentence; the log keeps what the server did (its
    // status, a redirect, a cut connection) for whoever looks into it.
    velmora::logging::warn(kLogTarget, "sync: connection test failed", {{"error", reached.error()}});
    return std::unexpected(reached.error().code());
  }
  return ordered_json(nullptr);
}

Answer sync_set_password(Call& call) {
  const std::string username = sync_config(call.app).username;
  if (velmora::sync_url::trim_unicode_space(username).empty()) return std::unexpected("sync_username_missing");
  // A store of its own for this request: outside test mode it reaches the
  // same entries as the engine's store.
  auto store = se::credential_store_from_env();
  const auto& password = string_arg(call);
  auto stored = password.empty() ? store->delete_password(username) : store->set_password(username, password);
  if (!stored) return std::unexpected(platform::keyring_error_text(stored.error()));
  // The settings hold one account: a password kept for an earlier (or
  // mistyped) account name would stay in the keyring for ever. The new one
  // is stored, so a failure here costs the user nothing now.
  if (!password.empty()) {
    if (auto cleared = store->delete_other_users(username); !cleared) {
      velmora::logging::warn(kLogTarget, "sync: passwords of other accounts not removed",
                             {{"error", cleared.error().message}});
    }
  }
  return ordered_json(nullptr);
}

}  // namespace handlers
}  // namespace tarvio::sync
