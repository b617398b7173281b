// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace tarvio::ocr::onnx {

// A mutex that remembers when a holder left by an exception (a fatal
// programming error inside a build or run). Later users are told, instead of
// working on a half-replaced cache. Any thread.
class PoisonableMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), uncaught_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept : owner_(other.owner_), uncaught_(other.uncaught_) {
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

   private:
    PoisonableMutex* owner_;
    int uncaught_;
  };

  // Blocks until the mutex is free; answers nothing when it is poisoned.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return std::optional<Guard>(std::in_place, *this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace tarvio::ocr::onnx
