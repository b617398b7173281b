// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "velmora/sync_clock.hpp"
#include "velmora/sync_error.hpp"
#include "velmora/sync_outbox.hpp"
#include "velmora/sync_target.hpp"

// The sync engine: uploads finished captures to the user's WebDAV server in
// the background, through a persistent outbox, with retries and a history.
namespace velmora::sync_engine {

using Bytes = sync_outbox::Bytes;
using sync_outbox::HistoryRecord;
using sync_outbox::OutboxEntry;

struct UploadTask {
  std::string remote_path;
  Bytes bytes;
  std::chrono::steady_clock::time_point next_attempt;
  std::uint32_t attempts = 0;  // failed attempts so far
  // The enqueue whose bytes this task carries (see OutboxEntry::generation).
  std::uint64_t generation = 0;
};

struct BatchSummary {
  std::uint64_t uploaded = 0;
  std::uint64_t skipped = 0;  // always 0
  std::uint64_t failed = 0;
  std::optional<std::string> error;  // code text of the first dead letter
  // Code text of the first failed attempt, also one scheduled for retry: a
  // refusing server (a wrong password, a full disk) fails every task without
  // a dead letter for minutes, and the user must hear of it at once.
  std::optional<std::string> firstError;
  std::string finishedAt;

  bool operator==(const BatchSummary&) const = default;
};

struct TaskOutcome {
  // Superseded: the path was queued again with newer bytes while this task
  // was out; the task is dropped, counted neither as uploaded nor as failed.
  enum class Kind { RetryScheduled, Uploaded, Failed, Superseded };
  Kind kind = Kind::Uploaded;
  std::optional<SyncError> error;  // set for Failed
};

// Every wait of the engine, with the values users get; tests shorten them.
struct SyncTimings {
  // Delay after failure n (1..4); the fifth failure dead-letters the task.
  std::array<std::chrono::milliseconds, 4> retry_delays{std::chrono::seconds(1), std::chrono::seconds(5),
                                                         std::chrono::seconds(30), std::chrono::seconds(120)};
  std::chrono::milliseconds poll_interval{500};
  std::chrono::milliseconds http_timeout{30'000};
};

struct EngineOptions {
  std::shared_ptr<SyncClock> clock;  // null: the system clock
  TargetFactory make_target;         // empty: build_target
  SyncTimings timings;
};

enum class SyncPhase { Disabled, NotConfigured, Idle, Syncing };

// The engine's side of the status view; the caller adds the settings group.
struct SyncStatus {
  SyncPhase phase = SyncPhase::Disabled;
  std::uint64_t pending = 0;  // queued tasks, for Syncing
  std::optional<BatchSummary> last;
  bool hasPassword = false;
  // Why the password could not be read (the keyring's refusal as its code
  // text), when it could not.
  std::optional<std::string> passwordError;
  std::uint64_t failedPending = 0;  // queued tasks with attempts above 0
};

// One per process, shared through std::shared_ptr. Every member function may
// be called from any thread. Three mutexes (engine, outbox, history) are never
// held together, and none is held during a network request.
class SyncEngine {
 public:
  SyncEngine(std::shared_ptr<CredentialStore> credentials, std::unique_ptr<sync_outbox::SyncOutbox> outbox,
             std::unique_ptr<sync_outbox::SyncHistory> history, EngineOptions options);
  // Stops the flush thread (a running request is aborted) and joins it.
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Stores the upload in the outbox (a storage failure is logged and the
  // upload goes on in memory) and queues it due now, replacing a queued task
  // of the same path. False only when enabled is false. Writes the blob on
  // the calling thread.
  bool enqueue(bool enabled, std::string remote_path, Bytes bytes);
  // enqueue and, when accepted, ensure_flush_thread(settings), run on the
  // engine's own enqueue thread so the caller never waits for the outbox
  // write. Uploads handed in are stored in the order they were handed in.
  // Returns at once; with sync off the rejection happens right here.
  void enqueue_in_background(const SyncSettings& settings, std::string remote_path, Bytes bytes);
  // Waits until every upload handed to enqueue_in_background is stored;
  // false when the time ran out.
  bool wait_for_background_enqueues(std::chrono::milliseconds timeout);
  // Records the task's attempts in the outbox and appends it to the queue;
  // drops it instead when a newer enqueue of its path superseded it.
  void requeue(UploadTask task);
  // Starts the flush thread with these settings unless one runs. A running
  // thread that would stop with work left picks up the latest settings
  // handed in here instead, so nothing queued meanwhile is stranded.
  void ensure_flush_thread(const SyncSettings& settings);
  // Applies an upload's result: success cleans the outbox and adds history;
  // failures 1-4 schedule a retry; the fifth dead-letters the task.
  TaskOutcome handle_outcome(UploadTask task, const SyncResult<void>& result);

  // Uploads everything queued now, due or not (the "upload all" command).
  // "sync_disabled" when the settings have sync off.
  std::expected<BatchSummary, std::string> upload_all(const SyncSettings& settings);
  SyncStatus status(const SyncSettings& settings);
  // Newest first; empty for a memory-only engine.
  std::vector<HistoryRecord> history() const;
  // Queues a dead-lettered outbox entry again and starts the flush thread.
  // Blocks on file reads; run it off the main thread.
  bool retry(const SyncSettings& settings, const std::string& remote_path);
  // Builds a target and asks the server for its base.
  SyncResult<void> test_connection(const SyncSettings& settings);

  // Waits until no flush thread runs; false when the time ran out.
  bool wait_until_idle(std::chrono::milliseconds timeout);
  bool flush_running() const;
  std::vector<UploadTask> queued() const;
  std::optional<BatchSummary> last() const;
  std::vector<OutboxEntry> outbox_entries() const;
  bool keeps_files() const { return outbox_ != nullptr; }
  CredentialStore& credentials() { return *credentials_; }
  SyncResult<std::unique_ptr<SyncTarget>> make_target(const SyncSettings& settings);

  // Used by open() only: keeps the index entries whose blob can be read,
  // rewrites the index and queues them due now with attempts 0.
  void resume_from_index(std::vector<OutboxEntry> entries);

 private:
  struct PassResult {
    std::uint64_t uploaded = 0;
    std::uint64_t failed = 0;
    std::optional<std::string> error;  // code text of the first dead letter
    std::optional<std::string> first_error;  // code text of the first failed attempt
  };

  void flush_loop(SyncSettings settings);
  PassResult run_pass(SyncTarget& target, std::vector<UploadTask> due);
  void requeue_all(std::vector<UploadTask> tasks);
  // Ends the thread unless newer settings were handed in; then continues.
  bool end_or_restart(SyncSettings& settings);
  std::chrono::milliseconds retry_delay(std::uint32_t failures) const;
  struct BackgroundEnqueue {
    SyncSettings settings;
    std::string remote_path;
    Bytes bytes;
  };
  // How many tasks of a path exist (queued or in flight) and the newest
  // enqueue among them. An older task of the path is superseded: its retry
  // would put old bytes on the server after the newer ones.
  struct PathTasks {
    std::uint64_t newest = 0;
    std::uint32_t live = 0;
  };

  void enqueue_loop();
  // Counts a task of the path as live, with `generation` as its newest
  // enqueue; `replaced`: an existing queued task took the new bytes. Caller
  // holds mutex_.
  void note_enqueued(const std::string& remote_path, std::uint64_t generation, bool replaced);
  // A task of the path is gone. Caller holds mutex_.
  void note_finished(const std::string& remote_path);
  // True (and the task no longer counted) when a newer enqueue of its path
  // exists. Caller holds mutex_.
  bool take_if_superseded(const UploadTask& task);
  enum class Slot { Taken, Superseded, Stopping };
  // Waits until no other upload of the task's path is in flight, then marks
  // the path as in flight, so the newer of two uploads of a path reaches the
  // server last. A task that a newer enqueue superseded meanwhile is dropped
  // instead (its bytes must not land after the newer ones).
  Slot take_upload_slot(const UploadTask& task);
  void give_back_upload_slot(const std::string& remote_path);
  static void log_superseded(const std::string& remote_path);
  void store_in_outbox(const std::string& remote_path, const Bytes& bytes, std::uint64_t generation);
  void remove_from_outbox(const UploadTask& task);
  void record_history(const UploadTask& task, std::uint32_t attempts, const SyncError* error);

  const std::shared_ptr<CredentialStore> credentials_;
  const std::unique_ptr<sync_outbox::SyncOutbox> outbox_;
  const std::unique_ptr<sync_outbox::SyncHistory> history_;
  const std::shared_ptr<SyncClock> clock_;
  const TargetFactory make_target_;
  const SyncTimings timings_;
  std::atomic<std::uint64_t> next_generation_{1};
  std::atomic<bool> stopping_{false};

  // The engine mutex and what it guards.
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<UploadTask> queue_;
  std::optional<BatchSummary> last_;
  bool flush_running_ = false;
  std::optional<SyncSettings> restart_settings_;
  std::thread flush_thread_;
  std::unordered_map<std::string, PathTasks> paths_;
  // Paths whose upload is in flight (a flush pass and a batch may both hold
  // a task of one path), and the wait for one of them to land.
  std::set<std::string> uploading_;
  std::condition_variable upload_landed_;

  // The enqueue thread's own mutex and list; never held with another.
  std::mutex background_mutex_;
  std::condition_variable background_idle_;
  std::deque<BackgroundEnqueue> background_;
  bool background_running_ = false;
  std::thread background_thread_;
};

// Opens the engine on its data folder ("outbox/index.json", "outbox/blobs",
// "sync-history.json"), resuming the uploads an earlier run left. Never fails:
// unreadable files count as empty. Starts no flush thread.
std::shared_ptr<SyncEngine> open(const std::filesystem::path& data_folder,
                                 std::shared_ptr<CredentialStore> credentials, EngineOptions options = {});

// An engine that keeps no outbox and no history.
std::shared_ptr<SyncEngine> open_memory(std::shared_ptr<CredentialStore> credentials,
                                        EngineOptions options = {});

// Uploads one task through a pass's target: its parent folder once per pass
// (ensured records the folders tried), then the file. Logs failures.
SyncResult<void> upload_task(SyncTarget& target, std::set<std::string>& ensured, const UploadTask& task);

}  // namespace velmora::sync_engine
