// SPDX-License-Identifier: MIT
#include "ocr/ocr_download_memory.hpp"

namespace tarvio::ocr {

// Holds a single network failure behind a mutex: remember overwrites it, and recall returns a copy
// while age and settings fit, otherwise emptying the slot.
void DownloadFailureMemory::remember(const ocr::models::ModelError& error, Clock::time_point at,
                                     std::string settings) {
  if (error.kind != ocr::models::ModelErrorKind::Network) return;
  std::lock_guard lock(mutex_);
  failure_ = Failure{error, at, std::move(settings)};
}

std::optional<ocr::models::ModelError> DownloadFailureMemory::recall(Clock::time_point now,
                                                                     const std::string& settings) {
  std::lock_guard lock(mutex_);
  if (!failure_) return std::nullopt;
  // A clock reading earlier than the failure counts as no time passed.
  const bool fresh = now < failure_->at || now - failure_->at < kRememberFor;
  // At exactly ten minutes the entry is stale. A settings mismatch drops it for good, even if the
  // old settings return.
  if (!fresh || failure_->settings != settings) {
    failure_.reset();
    return std::nullopt;
  }
  return failure_->error;
}

DownloadFailureMemory& download_failure_memory() {
  static DownloadFailureMemory memory;
  return memory;
}

}  // namespace tarvio::ocr
