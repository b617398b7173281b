// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ocr/ocr_engine.hpp"

// The body of the command `snip_ocr_text`: the job runs on a thread of its
// own, "ocr-worker", and the command waits for it at most a deadline, then
// puts found text on the clipboard. A job that outlives the deadline runs to
// its end, and its result is logged and dropped: it never replaces the
// clipboard behind the user's back. Called on a blocking-pool thread.
namespace tarvio::ocr {

inline constexpr std::chrono::milliseconds kOcrWaitLimit{30'000};
inline constexpr std::size_t kOcrWorkerStackBytes = 2 * 1024 * 1024;

// The job's result, or nothing after the deadline, when the worker ended
// without a result ("ocr worker thread panicked before returning"), or when the
// thread could not be started.
std::optional<OcrResult> run_ocr_worker(const std::string& png_data_url, OcrJobDeps::Clock::time_point started,
                                        const OcrJobDeps& deps, std::chrono::milliseconds wait_limit = kOcrWaitLimit);

// The result, or the time-out answer after the warning "ocr timeout" and the
// report line {"event": "ocr-timeout", "stage": "overall", "elapsedMs"}.
OcrResult snip_ocr_text(const std::string& png_data_url, const OcrJobDeps& deps,
                        std::chrono::milliseconds wait_limit = kOcrWaitLimit);

}  // namespace tarvio::ocr
