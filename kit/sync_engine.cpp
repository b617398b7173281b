// SPDX-License-Identifier: MIT
#include "velmora/sync_engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "velmora/logging.hpp"
#include "platform/keyring_refusal.hpp"
#include "platform/private_files.hpp"

namespace velmora::sync_engine {
namespace {

// Accepts files for upload and keeps them in a memory queue and, when opened on a data folder, in
// an outbox on disk that is read again at the next start. An enqueue writes the outbox first and
// the queue second; the flush thread or upload_all then takes tasks out and uploads them through
// run_pass. Each enqueue gets a higher generation number, which decides whose bytes are current
// when a path has several tasks. The queue and the path counts are guarded by mutex_, the entries
// by the outbox's own mutex, and the two are never held together.
constexpr std::string_view kLogTarget = "velmora::sync_engine";

EngineOptions with_defaults(EngineOptions options) {
  if (!options.clock) options.clock = system_clock();
  if (!options.make_target) {
    options.make_target = [](CredentialStore& credentials, const SyncSettings& settings,
                             const TargetOptions& target_options) {
      return build_target(credentials, settings, target_options);
    };
  }
  return options;
}

}  // namespace

// A null outbox makes the engine memory-only and a null history records nothing. Methods test
// these pointers before use, except resume_from_index, which open calls with an outbox in place.
SyncEngine::SyncEngine(std::shared_ptr<CredentialStore> credentials,
                       std::unique_ptr<sync_outbox::SyncOutbox> outbox,
                       std::unique_ptr<sync_outbox::SyncHistory> history, EngineOptions options)
    : credentials_(std::move(credentials)),
      outbox_(std::move(outbox)),
      history_(std::move(history)),
      clock_(options.clock ? options.clock : system_clock()),
      make_target_(with_defaults(options).make_target),
      timings_(options.timings) {}

// The background thread is joined first, because it may still be emptying its list and calling
// ensure_flush_thread. With stopping_ set that call starts nothing, so no flush thread can appear
// after the one joined last. Both joins happen outside the locks, since the threads need those
// mutexes to finish.
SyncEngine::~SyncEngine() {
  {
    // Set under the mutex so that a thread in take_upload_slot cannot test the flag, miss the
    // notification and then sleep on.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  upload_landed_.notify_all();
  // Uploads already handed in still reach the outbox; no flush thread starts.
  std::thread background;
  {
    std::lock_guard lock(background_mutex_);
    background = std::move(background_thread_);
  }
  if (background.joinable()) background.join();
  std::thread flush;
  {
    std::lock_guard lock(mutex_);
    flush = std::move(flush_thread_);
  }
  if (flush.joinable()) flush.join();
}

// Loads the saved entries and history before the engine exists, then queues the entries. No flush
// thread starts here: resumed tasks wait until ensure_flush_thread or upload_all is called.
std::shared_ptr<SyncEngine> open(const std::filesystem::path& data_folder,
                                 std::shared_ptr<CredentialStore> credentials, EngineOptions options) {
  auto outbox = std::make_unique<sync_outbox::SyncOutbox>(data_folder / "outbox");
  auto entries = sync_outbox::load_index(outbox->index_path());
  // Captures waiting for upload are the user's: folders 0700. A failure shows
  // at the first enqueue.
  (void)platform::create_private_folders(outbox->blob_folder());
  auto history = std::make_unique<sync_outbox::SyncHistory>(data_folder / "sync-history.json");
  history->records = sync_outbox::load_history(history->file);

  auto engine = std::make_shared<SyncEngine>(std::move(credentials), std::move(outbox), std::move(history),
                                             std::move(options));
  engine->resume_from_index(std::move(entries));
  return engine;
}

std::shared_ptr<SyncEngine> open_memory(std::shared_ptr<CredentialStore> credentials, EngineOptions options) {
  return std::make_shared<SyncEngine>(std::move(credentials), nullptr, nullptr, std::move(options));
}

// Turns saved entries back into queued tasks. The lists resumed and generations grow together, so
// one index describes one upload in both. The tasks are due at once and start with 0 attempts,
// whatever count the entry had saved.
void SyncEngine::resume_from_index(std::vector<OutboxEntry> entries) {
  std::vector<std::pair<std::string, Bytes>> resumed;
  std::vector<std::uint64_t> generations;
  {
    std::lock_guard lock(outbox_->mutex);
    for (auto& entry : entries) {
      // An entry whose blob cannot be read is left out here and so also drops out of the index
      // written below.
      if (!sync_outbox::read_blob(*outbox_, entry, resumed)) continue;
      entry.generation = next_generation_++;
      generations.push_back(entry.generation);
      outbox_->entries.push_back(std::move(entry));
    }
    (void)sync_outbox::write_index(*outbox_, outbox_->entries);
    // Has to follow the loop above, because a blob is kept only when an entry names it.
    if (auto removed = sync_outbox::remove_unnamed_blobs(*outbox_); removed > 0) {
      logging::info(kLogTarget, "sync: outbox files no entry names removed", {{"removed", removed}});
    }
  }
  if (resumed.empty()) return;
  auto now = clock_->now();
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < resumed.size(); ++i) {
    note_enqueued(resumed[i].first, generations[i], false);
    queue_.push_back(UploadTask{std::move(resumed[i].first), std::move(resumed[i].second), now, 0, generations[i]});
  }
  logging::info(kLogTarget, "sync: outbox resumed on startup", {{"pending", queue_.size()}});
}

// Returns false only when sync is disabled; a failed outbox write is logged and the upload goes on
// from memory. A task of the same path still in the queue is overwritten: one with generation 4
// and 3 attempts becomes generation 9 with the new bytes, 0 attempts and due now.
bool SyncEngine::enqueue(bool enabled, std::string remote_path, Bytes bytes) {
  if (!enabled) {
    logging::debug(kLogTarget, "sync: enqueue rejected (disabled)", {{"remote_path", remote_path}});
    return false;
  }
  std::uint64_t generation = next_generation_++;
  // Done before mutex_ is taken, so disk writes do not hold up the queue, and before the bytes are
  // moved into the task.
  if (outbox_) store_in_outbox(remote_path, bytes, generation);

  std::lock_guard lock(mutex_);
  auto now = clock_->now();
  auto same = std::find_if(queue_.begin(), queue_.end(),
                           [&](const UploadTask& task) { return task.remote_path == remote_path; });
  // Must come before remote_path is moved into a new task. An overwritten task is already counted,
  // so it does not raise the live count.
  note_enqueued(remote_path, generation, same != queue_.end());
  if (same != queue_.end()) {
    same->bytes = std::move(bytes);
    same->next_attempt = now;
    same->attempts = 0;
    same->generation = generation;
  } else {
    queue_.push_back(UploadTask{std::move(remote_path), std::move(bytes), now, 0, generation});
  }
  return true;
}

// Spares the caller the disk writes: a single thread stores the listed uploads in order of arrival
// and is started when none is running.
void SyncEngine::enqueue_in_background(const SyncSettings& settings, std::string remote_path, Bytes bytes) {
  if (!settings.enabled) {
    (void)enqueue(false, std::move(remote_path), {});
    return;
  }
  std::thread finished;
  {
    std::lock_guard lock(background_mutex_);
    background_.push_back(BackgroundEnqueue{settings, std::move(remote_path), std::move(bytes)});
    // The running loop will find the new item, because it tests for an empty list and clears the
    // flag under this same mutex.
    if (background_running_) return;
    background_running_ = true;
    // The previous thread cleared background_running as its last step and
    // is ending; it is joined below, outside the lock.
    finished = std::move(background_thread_);
    try {
      background_thread_ = std::thread([this] { enqueue_loop(); });
    } catch (...) {
      std::abort();  // no thread to store uploads with is a broken process
    }
  }
  if (finished.joinable()) finished.join();
}

void SyncEngine::enqueue_loop() {
  for (;;) {
    BackgroundEnqueue next;
    {
      std::lock_guard lock(background_mutex_);
      if (background_.empty()) {
        background_running_ = false;
        background_idle_.notify_all();
        return;
      }
      // Taken out under the lock but stored outside it, so callers can add uploads while the disk
      // is busy.
      next = std::move(background_.front());
      background_.pop_front();
    }
    if (enqueue(next.settings.enabled, std::move(next.remote_path), std::move(next.bytes))) {
      ensure_flush_thread(next.settings);
    }
  }
}

// Returns false on timeout. Testing the flag is enough, as it falls only once the list is empty.
bool SyncEngine::wait_for_background_enqueues(std::chrono::milliseconds timeout) {
  std::unique_lock lock(background_mutex_);
  return background_idle_.wait_for(lock, timeout, [&] { return !background_running_; });
}

// Needs mutex_ held. live counts the path's tasks, queued or in hand, and newest is the highest
// generation seen. If 7 is enqueued while 3 is uploading, live is 2 and newest is 7; should 3
// fail, it is dropped and live falls to 1.
void SyncEngine::note_enqueued(const std::string& remote_path, std::uint64_t generation, bool replaced) {
  auto& tasks = paths_[remote_path];
  tasks.newest = std::max(tasks.newest, generation);
  if (!replaced) ++tasks.live;
}

// The record stays until the last task of the path ends. If generation 7 finishes while 3 is still
// in hand, newest remains 7 and 3 is still recognised as superseded.
void SyncEngine::note_finished(const std::string& remote_path) {
  auto found = paths_.find(remote_path);
  if (found == paths_.end()) return;
  if (--found->second.live == 0) paths_.erase(found);
}

// Needs mutex_ held. When it returns true the task's count is already given up, so the caller must
// drop the task and not call note_finished for it.
bool SyncEngine::take_if_superseded(const UploadTask& task) {
  auto found = paths_.find(task.remote_path);
  if (found == paths_.end() || found->second.newest <= task.generation) return false;
  note_finished(task.remote_path);
  return true;
}

// Lets one thread at a time upload a path. The superseded test follows the wait because newer
// bytes may have landed meanwhile. A Taken slot must be returned through give_back_upload_slot, or
// later uploads of the path wait until shutdown.
SyncEngine::Slot SyncEngine::take_upload_slot(const UploadTask& task) {
  std::unique_lock lock(mutex_);
  upload_landed_.wait(lock, [&] { return stopping_ || !uploading_.contains(task.remote_path); });
  if (stopping_) return Slot::Stopping;
  if (take_if_superseded(task)) return Slot::Superseded;
  uploading_.insert(task.remote_path);
  return Slot::Taken;
}

void SyncEngine::give_back_upload_slot(const std::string& remote_path) {
  {
    std::lock_guard lock(mutex_);
    uploading_.erase(remote_path);
  }
  // Threads waiting for different paths share this condition variable, so all of them wake and
  // check their own path.
  upload_landed_.notify_all();
}

// The blob is written under a name of its own without any lock, then moved
// into place under the outbox mutex together with the index change, so an
// upload finishing meanwhile can never delete bytes it did not upload.
void SyncEngine::store_in_outbox(const std::string& remote_path, const Bytes& bytes, std::uint64_t generation) {
  std::string name = sync_outbox::blob_name(remote_path);
  auto blob = outbox_->blob_folder() / name;
  // The generation keeps two enqueues of one path from writing to the same staged file: generation
  // 7 adds ".7.part" to the blob name.
  auto staged = outbox_->blob_folder() / fmt::format("{}.{}.part", name, generation);
  std::optional<SyncError> failure;
  if (auto written = sync_outbox::write_bytes(staged, bytes); !written) {
    failure = SyncError::io("outbox write failed: " + written.error().message);
    ::unlink(staged.c_str());
  } else {
    std::lock_guard lock(outbox_->mutex);
    // Within one folder rename replaces the old blob in a single step, so no half-written file
    // appears under the final name.
    if (::rename(staged.c_str(), blob.c_str()) != 0) {
      failure = SyncError::io(fmt::format("outbox write failed: {}", std::strerror(errno)));
      ::unlink(staged.c_str());
    } else {
      auto& entries = outbox_->entries;
      std::erase_if(entries, [&](const OutboxEntry& entry) { return entry.remotePath == remote_path; });
      entries.push_back(OutboxEntry{remote_path, name, bytes.size(), 0, generation});
      if (auto index = sync_outbox::write_index(*outbox_, entries); !index) {
        failure = SyncError::io("outbox index write failed: " + index.error().message);
      }
    }
  }
  // A failure here does not stop the upload, which continues from memory, but the bytes may not be
  // there after a restart.
  if (failure) {
    logging::warn(kLogTarget, "sync: outbox store failed, memory-only enqueue",
                  {{"path", remote_path}, {"error", *failure}});
  }
}

// Saves the attempt count in the outbox, then queues the task again unless newer bytes of its path
// exist. The task stays counted in live, so note_enqueued is not called.
void SyncEngine::requeue(UploadTask task) {
  if (outbox_) {
    std::lock_guard lock(outbox_->mutex);
    auto& entries = outbox_->entries;
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const OutboxEntry& e) { return e.remotePath == task.remote_path; });
    // An entry of a newer enqueue of the path is not this task's to count.
    if (entry != entries.end() && entry->generation <= task.generation) {
      entry->attempts = task.attempts;
      (void)sync_outbox::write_index(*outbox_, entries);
    }
  }
  {
    // Checked and queued in one critical section: an enqueue of the path
    // cannot slip in between and end up uploaded before these older bytes.
    std::lock_guard lock(mutex_);
    if (!take_if_superseded(task)) {
      queue_.push_back(std::move(task));
      return;
    }
  }
  log_superseded(task.remote_path);
}

void SyncEngine::requeue_all(std::vector<UploadTask> tasks) {
  for (auto& task : tasks) requeue(std::move(task));
}

SyncResult<std::unique_ptr<SyncTarget>> SyncEngine::make_target(const SyncSettings& settings) {
  return make_target_(*credentials_, settings, TargetOptions{timings_.http_timeout, &stopping_});
}

// Takes the whole queue, including tasks whose retry time has not come. If the settings or the
// target fail, the tasks go back with their attempts unchanged, as no upload was tried. An empty
// queue returns early and leaves last_ as it was.
std::expected<BatchSummary, std::string> SyncEngine::upload_all(const SyncSettings& settings) {
  if (!settings.enabled) return std::unexpected("sync_disabled");
  std::vector<UploadTask> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
  }
  BatchSummary summary;
  std::string started = clock_->local_timestamp();
  if (taken.empty()) {
    summary.finishedAt = started;
    return summary;
  }
  // Read now because the list is moved away before the count is needed.
  std::uint64_t count = taken.size();
  auto give_back = [&](const SyncError& error) {
    requeue_all(std::move(taken));
    summary.failed = count;
    summary.error = error.code();
    summary.firstError = summary.error;
    summary.finishedAt = clock_->local_timestamp();
  };
  if (auto valid = validate_config(settings); !valid) {
    give_back(valid.error());
  } else if (auto target = make_target(settings); !target) {
    logging::warn(kLogTarget, "sync: target build failed", {{"error", target.error()}});
    give_back(target.error());
  } else {
    PassResult pass = run_pass(**target, std::move(taken));
    summary.uploaded = pass.uploaded;
    summary.failed = pass.failed;
    summary.error = pass.error;
    summary.firstError = pass.first_error;
    summary.finishedAt = clock_->local_timestamp();
    logging::info(kLogTarget, "sync: batch finished",
                  {{"uploaded", summary.uploaded}, {"failed", summary.failed}});
  }
  std::lock_guard lock(mutex_);
  last_ = summary;
  return summary;
}

SyncStatus SyncEngine::status(const SyncSettings& settings) {
  SyncStatus status;
  // Asked before mutex_ is taken, so a slow credential store does not block the queue.
  auto password = credentials_->get_password(settings.username);
  // A store error, a missing password and an empty one all count as having none; only the first
  // also sets passwordError.
  status.hasPassword = password && password->has_value() && !(*password)->empty();
  if (!password) status.passwordError = platform::keyring_error_text(password.error());
  bool configured = settings.enabled && validate_config(settings).has_value() && status.hasPassword;
  std::lock_guard lock(mutex_);
  // Counts queued tasks that have failed at least once and wait for another attempt.
  status.failedPending = static_cast<std::uint64_t>(
      std::count_if(queue_.begin(), queue_.end(), [](const UploadTask& task) { return task.attempts > 0; }));
  if (!settings.enabled) {
    status.phase = SyncPhase::Disabled;
  } else if (!configured) {
    status.phase = SyncPhase::NotConfigured;
  } else if (queue_.empty()) {
    status.phase = SyncPhase::Idle;
  } else {
    status.phase = SyncPhase::Syncing;
    status.pending = queue_.size();
  }
  status.last = last_;
  return status;
}

std::vector<HistoryRecord> SyncEngine::history() const {
  if (!history_) return {};
  std::lock_guard lock(history_->mutex);
  return history_->records;
}

// Works from the outbox, where the entry of a task that used up its attempts remains. The fresh
// enqueue gives it a new generation and 0 attempts. Returns false for an unknown path, an
// unreadable blob, disabled sync or an engine without an outbox.
bool SyncEngine::retry(const SyncSettings& settings, const std::string& remote_path) {
  if (!outbox_) return false;
  std::vector<std::pair<std::string, Bytes>> found;
  {
    std::lock_guard lock(outbox_->mutex);
    auto& entries = outbox_->entries;
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const OutboxEntry& e) { return e.remotePath == remote_path; });
    if (entry == entries.end() || !sync_outbox::read_blob(*outbox_, *entry, found)) return false;
  }
  if (!enqueue(settings.enabled, std::move(found[0].first), std::move(found[0].second))) return false;
  ensure_flush_thread(settings);
  return true;
}

SyncResult<void> SyncEngine::test_connection(const SyncSettings& settings) {
  auto target = make_target(settings);
  if (!target) return std::unexpected(target.error());
  return (*target)->stat();
}

// Watches the flush thread only; a batch running in upload_all is not waited for. Returns false on
// timeout.
bool SyncEngine::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return !flush_running_; });
}

bool SyncEngine::flush_running() const {
  std::lock_guard lock(mutex_);
  return flush_running_;
}

std::vector<UploadTask> SyncEngine::queued() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

std::optional<BatchSummary> SyncEngine::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

std::vector<OutboxEntry> SyncEngine::outbox_entries() const {
  if (!outbox_) return {};
  std::lock_guard lock(outbox_->mutex);
  return outbox_->entries;
}

}  // namespace velmora::sync_engine
