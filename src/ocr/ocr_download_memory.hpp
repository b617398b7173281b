// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "ocr/ocr_models.hpp"

// A model download that failed for network reasons, remembered for a while:
// offline, every recognition would otherwise pay the store's retries (about
// 1.2 s) before it falls back. While the memory holds, the job goes straight
// to the fallback with the same notice. A change of the settings tries the
// network again at once. Process-wide; any thread.
namespace tarvio::ocr {

class DownloadFailureMemory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kRememberFor{10};

  // Keeps a Network failure with the time and the settings it happened under;
  // other kinds of failure are not kept (a bad file is tried again).
  void remember(const ocr::models::ModelError& error, Clock::time_point at, std::string settings);
  // The kept failure while it is younger than kRememberFor and the settings
  // are those it happened under; otherwise nothing (and it is dropped).
  std::optional<ocr::models::ModelError> recall(Clock::time_point now, const std::string& settings);

 private:
  struct Failure {
    ocr::models::ModelError error;
    Clock::time_point at;
    std::string settings;
  };
  std::mutex mutex_;
  std::optional<Failure> failure_;  // guarded by mutex_
};

DownloadFailureMemory& download_failure_memory();

}  // namespace tarvio::ocr
