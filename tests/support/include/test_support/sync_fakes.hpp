// SPDX-License-Identifier: MIT
// Test doubles for the sync engine: a manual clock and a scripted target.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora/sync_engine.hpp"

#include "test_support/wait.hpp"

namespace sync_test {

using namespace std::chrono_literals;
namespace se = velmora::sync_engine;

// Time that moves only when told. With auto_advance a sleep of the flush
// thread moves time forward by the sleep; otherwise a sleep returns after a
// short real pause without moving time.
class ManualClock final : public se::SyncClock {
 public:
  explicit ManualClock(bool auto_advance) : auto_advance_(auto_advance) {}

  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns_.load()));
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (auto_advance_) {
      // Atomic, so a sleeping thread and a test calling advance() can both move the time without
      // losing a step.
      ns_ += duration.count();
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  std::string local_timestamp() override { return "2026-12-13 10:00:00"; }
  void advance(std::chrono::nanoseconds duration) { ns_ += duration.count(); }

 private:
  const bool auto_advance_;
  // Starts at one hour rather than zero, which leaves room for time points before the start.
  std::atomic<std::int64_t> ns_{std::chrono::nanoseconds(1h).count()};
};

struct Call {
  // Calls to stat are recorded as well, with "stat" here and an empty arg.
  std::string op;  // "ensure_dir" or "put_file"
  std::string arg;
  std::chrono::steady_clock::time_point at;
};

// The server behind scripted targets: records every call and answers with
// `respond` (success when empty). Tracks how many targets work at once.
struct FakeServer {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  std::map<std::string, se::Bytes> files;
  std::function<se::SyncResult<void>(const Call&)> respond;
  std::function<se::SyncResult<void>()> on_build;  // empty: targets build fine
  int active = 0;
  int max_active = 0;
  int builds = 0;
  // Must be set before the first call through a target, because handle() reads the time from it.
  std::shared_ptr<se::SyncClock> clock;

  // Runs one call in three steps: count it as active, let `respond` decide the result, then record
  // it. The call is stamped with the time it began but appended when it finishes, so `calls` is in
  // order of completion and a call still in flight is not in it.
  se::SyncResult<void> handle(std::string op, std::string arg, const se::Bytes* bytes) {
    std::function<se::SyncResult<void>(const Call&)> answer;
    Call call{std::move(op), std::move(arg), clock->now()};
    {
      std::lock_guard lock(mutex);
      // Two overlapping calls raise active to 2 and leave max_active at 2 after both finish.
      max_active = std::max(max_active, ++active);
      answer = respond;
    }
    // Runs on a copy and without the lock, so a `respond` that blocks does not keep other targets
    // or the test from using the server.
    se::SyncResult<void> result = answer ? answer(call) : se::SyncResult<void>{};
    std::lock_guard lock(mutex);
    --active;
    // Only a successful upload stores its bytes, replacing an earlier file at the same path. This
    // must come before the move below, which empties call.arg.
    if (result && bytes) files[call.arg] = *bytes;
    calls.push_back(std::move(call));
    changed.notify_all();
    return result;
  }

  std::vector<Call> calls_of(const std::string& op) {
    std::lock_guard lock(mutex);
    std::vector<Call> found;
    for (const auto& call : calls) {
      if (call.op == op) found.push_back(call);
    }
    return found;
  }
};

class FakeTarget final : public se::SyncTarget {
 public:
  explicit FakeTarget(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
  se::SyncResult<void> stat() override { return server_->handle("stat", "", nullptr); }
  se::SyncResult<void> ensure_dir(const std::string& dir) override {
    return server_->handle("ensure_dir", dir, nullptr);
  }
  se::SyncResult<void> put_file(const std::string& path, std::span<const std::uint8_t> bytes) override {
    se::Bytes copy(bytes.begin(), bytes.end());
    return server_->handle("put_file", path, &copy);
  }
  // Succeeds with an empty list without reaching the server, so it is neither recorded nor passed
  // to `respond`.
  se::SyncResult<std::vector<std::string>> list(const std::string&) override { return {}; }

 private:
  std::shared_ptr<FakeServer> server_;
};

// Each target built shares the one server, so its records cover all of them, including targets
// already destroyed.
inline se::TargetFactory factory_for(std::shared_ptr<FakeServer> server) {
  return [server](se::CredentialStore&, const se::SyncSettings&,
                  const se::TargetOptions&) -> se::SyncResult<std::unique_ptr<se::SyncTarget>> {
    std::function<se::SyncResult<void>()> on_build;
    {
      std::lock_guard lock(server->mutex);
      // Counts attempts, so a build that on_build rejects is included.
      ++server->builds;
      // Copied under the lock and called after it, so on_build may itself lock the server's mutex.
      on_build = server->on_build;
    }
    if (on_build) {
      if (auto built = on_build(); !built) return std::unexpected(built.error());
    }
    return std::make_unique<FakeTarget>(server);
  };
}

// Blocks callers until opened; for holding an upload in flight.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    // Not lowered when a waiter leaves, so wait_for_waiter() also succeeds if the waiter has
    // already passed through.
    ++waiting_;
    // Wakes a test blocked in wait_for_waiter(), which shares this condition variable with the
    // waiters.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool wait_for_waiter(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    // Stays open from here on: current waiters are released and later calls to wait() return at
    // once.
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

using test_support::wait_until;

inline se::Bytes bytes_of(std::string_view text) { return se::Bytes(text.begin(), text.end()); }

inline se::SyncSettings good_settings() {
  return se::SyncSettings{true, "https://dav.example.test/remote.php/webdav", "sync-user", "Tarvio"};
}

}  // namespace sync_test
