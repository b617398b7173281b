// SPDX-License-Identifier: MIT
// The flush thread and the handling of upload outcomes.
#include <algorithm>
#include <cstdlib>

#include "velmora/logging.hpp"
#include "velmora/sync_engine.hpp"

namespace velmora::sync_engine {
namespace {

// Runs the thread that uploads queued tasks and decides what becomes of each result. flush_loop
// takes due tasks from the queue, builds a target and hands both to run_pass, which leads each
// task through a path slot, upload_task and handle_outcome. A success clears the outbox entry, an
// early failure returns to the queue with a delay, and the fifth failure ends the task. The thread
// ends when the queue is empty, the settings cannot be used or the engine stops.
constexpr std::string_view kLogTarget = "velmora::sync_engine";
constexpr std::uint32_t kMaxAttempts = 5;

// Whole seconds are shortened: 2000 ms gives "2s", 1500 ms gives "1500ms".
std::string duration_text(std::chrono::milliseconds delay) {
  if (delay.count() % 1000 == 0) return fmt::format("{}s", delay.count() / 1000);
  return fmt::format("{}ms", delay.count());
}

}  // namespace

// Starts a thread only when none runs. Otherwise the settings are left in restart_settings_, which
// the loop picks up at the point where it would pause.
void SyncEngine::ensure_flush_thread(const SyncSettings& settings) {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (flush_running_) {
      restart_settings_ = settings;
      return;
    }
    flush_running_ = true;
    // The previous thread cleared flush_running as its last step and is
    // ending; it is joined below, outside the lock.
    finished = std::move(flush_thread_);
    try {
      // The settings are captured by value, since the caller's object may be gone while the thread
      // runs.
      flush_thread_ = std::thread([this, settings] { flush_loop(settings); });
    } catch (...) {
      std::abort();  // no thread to upload with is a broken process
    }
  }
  if (finished.joinable()) finished.join();
}

// Looks for new settings and clears the flag in one critical section. If these were separate,
// ensure_flush_thread could leave settings just as the thread ends, and nobody would read them.
bool SyncEngine::end_or_restart(SyncSettings& settings) {
  std::lock_guard lock(mutex_);
  if (restart_settings_ && !stopping_) {
    settings = std::move(*restart_settings_);
    restart_settings_.reset();
    return true;
  }
  flush_running_ = false;
  idle_.notify_all();
  return false;
}

void SyncEngine::flush_loop(SyncSettings settings) {
  for (;;) {
    auto now = clock_->now();
    std::vector<UploadTask> due;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        flush_running_ = false;
        idle_.notify_all();
        return;
      }
      // Moves due tasks to the front and keeps their order. With A due, B due later and C due, the
      // queue becomes A, C, B; A and C are taken and B stays.
      auto waiting = std::stable_partition(queue_.begin(), queue_.end(),
                                           [&](const UploadTask& task) { return task.next_attempt <= now; });
      due.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(waiting));
      queue_.erase(queue_.begin(), waiting);
      // Checking for an empty queue and clearing the flag in one critical
      // section: an enqueue after this point finds the flag false and starts
      // a new thread.
      if (due.empty() && queue_.empty()) {
        restart_settings_.reset();
        flush_running_ = false;
        idle_.notify_all();
        return;
      }
    }
    if (due.empty()) {
      // Reached when tasks are queued but none is due. The mutex is free during the sleep, and
      // stopping_ is looked at in the next round.
      clock_->sleep_for(timings_.poll_interval);
      continue;
    }
    if (!settings.enabled) {
      requeue_all(std::move(due));
      if (!end_or_restart(settings)) return;
      continue;
    }
    if (auto valid = validate_config(settings); !valid) {
      logging::warn(kLogTarget, "sync: flush loop paused (config incomplete)", {{"error", valid.error()}});
      requeue_all(std::move(due));
      if (!end_or_restart(settings)) return;
      continue;
    }
    auto target = make_target(settings);
    if (!target) {
      logging::warn(kLogTarget, "sync: flush loop paused (target build failed)", {{"error", target.error()}});
      requeue_all(std::move(due));
      if (!end_or_restart(settings)) return;
      continue;
    }
    PassResult pass = run_pass(**target, std::move(due));
    // A pass that only scheduled retries or dropped superseded tasks leaves last_ unchanged.
    if (pass.uploaded + pass.failed > 0) {
      BatchSummary summary{pass.uploaded, 0, pass.failed, pass.error, pass.first_error, clock_->local_timestamp()};
      logging::info(kLogTarget, "sync: pass finished", {{"uploaded", pass.uploaded}, {"failed", pass.failed}});
      std::lock_guard lock(mutex_);
      last_ = std::move(summary);
    }
  }
}

void SyncEngine::log_superseded(const std::string& remote_path) {
  logging::info(kLogTarget, "sync: superseded upload dropped", {{"path", remote_path}});
}

SyncEngine::PassResult SyncEngine::run_pass(SyncTarget& target, std::vector<UploadTask> due) {
  PassResult pass;
  // Shared by all tasks of the pass, so upload_task asks for a folder once and not for each file.
  std::set<std::string> ensured;
  for (auto& task : due) {
    // The flush thread and a "Sync now" batch may each hold a task of one
    // path: the older upload lands first, or is dropped when superseded.
    const auto slot = take_upload_slot(task);
    if (slot == Slot::Stopping) break;
    if (slot == Slot::Superseded) {
      log_superseded(task.remote_path);
      continue;
    }
    // Copied because the task is moved into handle_outcome while its path is still needed to
    // return the slot.
    const std::string path = task.remote_path;
    auto result = upload_task(target, ensured, task);
    // On shutdown the request was aborted; the outbox keeps the task.
    if (stopping_) {
      give_back_upload_slot(path);
      break;
    }
    auto outcome = handle_outcome(std::move(task), result);
    // Returned only after the outcome is recorded, so a thread waiting for this path finds the
    // queue and the counts up to date.
    give_back_upload_slot(path);
    // first_error also covers failures that will be retried, whereas error is set only by a task
    // that has finally failed.
    if (!result && outcome.kind != TaskOutcome::Kind::Superseded && !pass.first_error) {
      pass.first_error = result.error().code();
    }
    if (outcome.kind == TaskOutcome::Kind::Uploaded) ++pass.uploaded;
    if (outcome.kind == TaskOutcome::Kind::Failed) {
      ++pass.failed;
      if (!pass.error) pass.error = outcome.error->code();
    }
  }
  return pass;
}

SyncResult<void> upload_task(SyncTarget& target, std::set<std::string>& ensured, const UploadTask& task) {
  auto slash = task.remote_path.rfind('/');
  if (slash != std::string::npos) {
    std::string dir = task.remote_path.substr(0, slash);
    // For "a/b/c.png" the folder is "a/b". insert tells whether it is new to this pass, and only
    // then is the server asked.
    if (ensured.insert(dir).second) {
      if (auto made = target.ensure_dir(dir); !made) {
        logging::warn(kLogTarget, "sync: ensure_dir failed", {{"dir", dir}, {"error", made.error()}});
        return made;
      }
    }
  }
  auto stored = target.put_file(task.remote_path, task.bytes);
  if (!stored) {
    logging::warn(kLogTarget, "sync: put_file failed", {{"path", task.remote_path}, {"error", stored.error()}});
  }
  return stored;
}

// Failures 1 to 4 select entries 0 to 3; the clamp keeps the index valid for 0 or larger counts.
std::chrono::milliseconds SyncEngine::retry_delay(std::uint32_t failures) const {
  return timings_.retry_delays[std::clamp<std::uint32_t>(failures, 1, 4) - 1];
}

// Settles the task's live count once on each way out: success and final failure call
// note_finished, a superseded task was settled by take_if_superseded, and a retry stays counted.
TaskOutcome SyncEngine::handle_outcome(UploadTask task, const SyncResult<void>& result) {
  if (result) {
    if (outbox_) remove_from_outbox(task);
    if (history_) record_history(task, task.attempts + 1, nullptr);
    std::lock_guard lock(mutex_);
    note_finished(task.remote_path);
    return TaskOutcome{TaskOutcome::Kind::Uploaded, std::nullopt};
  }
  bool superseded = false;
  {
    std::lock_guard lock(mutex_);
    superseded = take_if_superseded(task);
  }
  if (superseded) {
    // Newer bytes of the path are queued or already up: retrying these
    // would put the older picture back on the server.
    log_superseded(task.remote_path);
    return TaskOutcome{TaskOutcome::Kind::Superseded, std::nullopt};
  }
  const SyncError& error = result.error();
  std::uint32_t attempts = task.attempts + 1;
  // The first four failures schedule a retry; a task that arrives with 4 attempts fails for good.
  if (attempts < kMaxAttempts) {
    auto delay = retry_delay(attempts);
    task.attempts = attempts;
    task.next_attempt = clock_->now() + delay;
    logging::warn(kLogTarget, "sync: task scheduled for retry",
                  {{"path", task.remote_path},
                   {"attempts", attempts},
                   {"retry_in", duration_text(delay)},
                   {"error", error}});
    requeue(std::move(task));
    return TaskOutcome{TaskOutcome::Kind::RetryScheduled, std::nullopt};
  }
  // The outbox entry is left in place, so retry() can still find the bytes and the next start
  // queues them again.
  if (history_) record_history(task, attempts, &error);
  {
    std::lock_guard lock(mutex_);
    note_finished(task.remote_path);
  }
  logging::warn(kLogTarget, "sync: task dead-lettered",
                {{"path", task.remote_path}, {"attempts", attempts}, {"error", error}});
  return TaskOutcome{TaskOutcome::Kind::Failed, error};
}

void SyncEngine::remove_from_outbox(const UploadTask& task) {
  std::lock_guard lock(outbox_->mutex);
  auto& entries = outbox_->entries;
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const OutboxEntry& e) { return e.remotePath == task.remote_path; });
  // A newer enqueue of the same path replaced the entry and its blob while
  // this upload was in flight: both belong to the newer task now.
  if (entry == entries.end() || entry->generation > task.generation) return;
  std::error_code ignored;
  // An error is ignored because the entry goes anyway, and startup removes files that no entry
  // names.
  std::filesystem::remove(outbox_->blob_folder() / entry->blob, ignored);
  entries.erase(entry);
  (void)sync_outbox::write_index(*outbox_, entries);
}

// A null error means success. Callers use this for ended tasks only, hence the fixed finalOutcome.
void SyncEngine::record_history(const UploadTask& task, std::uint32_t attempts, const SyncError* error) {
  HistoryRecord record;
  record.remotePath = task.remote_path;
  record.bytes = task.bytes.size();
  record.status = error ? "failed" : "success";
  if (error) record.error = error->code();
  record.attempts = attempts;
  record.finalOutcome = true;
  record.finishedAt = clock_->local_timestamp();
  sync_outbox::append_history(*history_, std::move(record));
}

}  // namespace velmora::sync_engine
