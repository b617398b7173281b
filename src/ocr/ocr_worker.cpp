// SPDX-License-Identifier: MIT
#include "ocr/ocr_worker.hpp"

#include "velmora/logging.hpp"
#include "platform/threads.hpp"

namespace tarvio::ocr {

std::optional<OcrResult> run_ocr_worker(const std::string& png_data_url, OcrJobDeps::Clock::time_point started,
                                        const OcrJobDeps& deps, std::chrono::milliseconds wait_limit) {
  auto [sender, receiver] = make_ocr_channel();
  // The worker owns copies of everything it touches: it may outlive this call
  // and the command that made it.
  auto body = [url = png_data_url, started, deps, reply = std::make_shared<OcrSender>(std::move(sender))]() mutable {
    auto owned = std::move(reply);
    try {
      run_ocr_job(url, started, std::move(*owned), deps);
    } catch (...) {
      // A job that broke down closes the channel unanswered; the command
      // reports it and answers the time-out result.
    }
  };
  auto thread = platform::spawn_thread("ocr-worker", kOcrWorkerStackBytes, std::move(body));
  if (!thread) return std::nullopt;
  // Nothing waits for a job past the deadline, yet it must finish its copy:
  // the thread runs on alone and ends with its job.
  thread->detach();
  auto waited = receiver.wait_until(std::chrono::steady_clock::now() + wait_limit);
  if (waited.outcome == OcrReceiver::Outcome::Closed) {
    velmora::logging::error(kLogTarget, "ocr worker thread panicked before returning");
  }
  // Only the answer the page gets is copied, and before it gets it.
  if (waited.result) copy_recognized_text(*waited.result, started, deps);
  return std::move(waited.result);
}

OcrResult snip_ocr_text(const std::string& png_data_url, const OcrJobDeps& deps,
                        std::chrono::milliseconds wait_limit) {
  const auto started = deps.now();
  if (auto result = run_ocr_worker(png_data_url, started, deps, wait_limit)) return std::move(*result);
  velmora::logging::warn(kLogTarget, "ocr timeout",
                         {{"stage", "overall"},
                          {"limit_secs", std::chrono::duration_cast<std::chrono::seconds>(wait_limit).count()},
                          {"elapsed_ms", elapsed_ms(started, deps.now())}});
  deps.report({{"event", "ocr-timeout"}, {"stage", "overall"}, {"elapsedMs", elapsed_ms(started, deps.now())}});
  return timeout_result();
}

}  // namespace tarvio::ocr
