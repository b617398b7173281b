// SPDX-License-Identifier: MIT
#include "core/pending_png.hpp"

#include <utility>

namespace tarvio::core {

// Hands PNG bytes from one fulfilling thread to many readers, all under one mutex. The first
// fulfil stores them and sets done_, then wakes the waiters and runs the queued callbacks.
std::shared_ptr<PendingPng> PendingPng::pending() { return std::make_shared<PendingPng>(); }

std::shared_ptr<PendingPng> PendingPng::ready(Bytes bytes) {
  auto png = pending();
  png->fulfil(std::move(bytes));
  return png;
}

void PendingPng::fulfil(Bytes bytes) {
  std::vector<Done> callbacks;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    bytes_ = std::move(bytes);
    // Swapped out under the lock, run after it: a callback may then call peek() or when_done() on
    // this object without deadlock.
    callbacks.swap(callbacks_);
  }
  fulfilled_.notify_all();
  for (auto& callback : callbacks) callback(bytes_);
}

bool PendingPng::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

PendingPng::Bytes PendingPng::peek() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

PendingPng::Bytes PendingPng::wait() const {
  std::unique_lock lock(mutex_);
  fulfilled_.wait(lock, [this] { return done_; });
  return bytes_;
}

std::optional<PendingPng::Bytes> PendingPng::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  if (!fulfilled_.wait_for(lock, limit, [this] { return done_; })) return std::nullopt;
  return bytes_;
}

void PendingPng::when_done(Done done) {
  {
    std::lock_guard lock(mutex_);
    // Test and queuing share one lock, so no callback lands in the list after fulfil emptied it.
    if (!done_) {
      callbacks_.push_back(std::move(done));
      return;
    }
  }
  // bytes_ no longer changes once done_ is set.
  done(bytes_);
}

bool same_png(const PendingPng& a, const PendingPng& b) {
  // A failed PNG equals itself, but never another failed one.
  if (&a == &b) return a.done();
  const auto left = a.peek(), right = b.peek();
  return left && right && (left == right || *left == *right);
}

}  // namespace tarvio::core
