// SPDX-License-Identifier: MIT
#pragma once
// A PNG that may still be being coded: a snip's frozen screen is shown from
// its raw pixels at once, and its PNG (for the history, the asset scheme and
// a page that cannot take the pixels) follows on a coding thread. Made once,
// fulfilled once, read by many. Any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvio::core {

class PendingPng {
 public:
  // The PNG's bytes; null when coding failed.
  using Bytes = std::shared_ptr<const std::string>;
  // Called once with the bytes: at once when they are there, else on the
  // thread that fulfils.
  using Done = std::function<void(const Bytes&)>;

  // One still to be fulfilled.
  static std::shared_ptr<PendingPng> pending();
  // One that holds its bytes already (or its failure, for null).
  static std::shared_ptr<PendingPng> ready(Bytes bytes);

  PendingPng() = default;
  PendingPng(const PendingPng&) = delete;
  PendingPng& operator=(const PendingPng&) = delete;

  // The bytes (null: coding failed). Only the first call counts; waiters
  // wake and the callbacks run, outside the lock.
  void fulfil(Bytes bytes);
  bool done() const;
  // The bytes when done, else null.
  Bytes peek() const;
  // Waits until done. Not on the main thread: coding a 4K screen takes a
  // tenth of a second on a quiet machine and seconds on a busy one.
  Bytes wait() const;
  // Waits at most `limit`; nothing when it is not done by then.
  std::optional<Bytes> wait_for(std::chrono::milliseconds limit) const;
  void when_done(Done done);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable fulfilled_;
  bool done_ = false;
  Bytes bytes_;
  std::vector<Done> callbacks_;
};

using Png = std::shared_ptr<PendingPng>;

// Both done and byte for byte the same (a screen unchanged between snips).
bool same_png(const PendingPng& a, const PendingPng& b);

}  // namespace tarvio::core
