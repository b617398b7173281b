// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocr/ocr_channel.hpp"
#include "ocr/ocr_download_memory.hpp"
#include "ocr/ocr_result.hpp"
#include "ocr/system_engine.hpp"
#include "ocr/ocr_models.hpp"
#include "ocr/ocr_onnx.hpp"

// The OCR job: one selection image in, one OcrResult out, on the calling
// ("ocr-worker") thread. It prefers the PP-OCRv5 pipeline and falls back to
// the system engine; found text goes to the clipboard. The job never fails:
// every failure ends in a result.
namespace tarvio::ocr {

inline constexpr std::string_view kLogTarget = "tarvio_app_lib::snip_commands";

// One failure of the PP-OCRv5 road or of the system engine.
struct OcrError {
  std::string stage;   // "runtime", "model-download", "inference", "panic", "engine"
  std::string code;    // "runtime_failed", "network_failed", …
  std::string detail;  // human-readable text
  bool operator==(const OcrError&) const = default;
};

// Set (never cleared) by the first job whose road failed at stage "runtime"
// or "panic"; later jobs then go straight to the system engine.
std::atomic<bool>& ppocr_broken();

// What a job uses; the command layer fills it with the real services, tests
// with fakes. Every member is called on the job's thread.
struct OcrJobDeps {
  using Clock = std::chrono::steady_clock;
  // An environment variable, nothing when unset.
  std::function<std::optional<std::string>(const char* name)> env;
  // The per-user local data folder; empty when it cannot be determined.
  std::function<std::filesystem::path()> local_data_dir;
  std::function<std::expected<std::filesystem::path, ocr::models::ModelError>(
      const ocr::models::ModelManifestEntry&, const std::filesystem::path& folder, unsigned index,
      const ocr::models::ProgressCallback&)>
      ensure_model_file;
  // The files the road needs; tests and test mode put their own here.
  std::vector<ocr::models::ModelManifestEntry> manifest{ocr::models::MODEL_MANIFEST.begin(),
                                                        ocr::models::MODEL_MANIFEST.end()};
  std::function<ocr::onnx::PipelineResult<std::vector<OcrLine>>(std::span<const std::uint8_t> png,
                                                                const OcrModelPaths&)>
      run_pipeline;
  std::function<std::expected<SystemOcrOutput, std::string>(std::span<const std::uint8_t> png)> system_engine;
  std::function<std::expected<void, std::string>(const std::string& text)> write_clipboard;
  // The end-to-end report (appends only when it is switched on).
  std::function<void(const nlohmann::json& payload)> report;
  // Sends an event to every page; empty while there is no application handle.
  std::function<void(std::string_view event, const nlohmann::json& payload)> send_event;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::atomic<bool>* broken = &ppocr_broken();
  // A download that failed for network reasons, kept for ten minutes under
  // the settings of the moment (settings_fingerprint; empty: none).
  DownloadFailureMemory* download_memory = &download_failure_memory();
  std::function<std::string()> settings_fingerprint;
};

// "ORT_DYLIB_PATH 未设置…", filled with the name of the library the build ships.
inline constexpr std::string_view kBundledRuntimeName = "libonnxruntime.so.1";

// Runs one job and sends exactly one result. A result the command no longer
// waits for (it answered the time-out) is dropped with the warning
// "ocr: late result dropped"; it never reaches the clipboard.
void run_ocr_job(const std::string& png_data_url, OcrJobDeps::Clock::time_point started, OcrSender reply,
                 const OcrJobDeps& deps);

// The recognition itself, without the channel; it copies nothing.
OcrResult recognize_selection(const std::string& png_data_url, OcrJobDeps::Clock::time_point started,
                              const OcrJobDeps& deps);

// Puts a found result's text on the clipboard ("ocr: recognized and copied",
// or the warning "ocr: clipboard copy failed"); nothing for an empty result.
// Called by the command for the answer it gives, before it gives it.
void copy_recognized_text(const OcrResult& result, OcrJobDeps::Clock::time_point started, const OcrJobDeps& deps);

// The warning "ocr: fallback to system engine" and the report line
// {"event": "ocr-fallback", "stage", "code", "detail"}.
void report_ocr_fallback(const OcrError& error, const OcrJobDeps& deps);

// The model cache folder under the local data folder.
std::filesystem::path model_cache_folder(const std::filesystem::path& local_data);

// Whole milliseconds from started to now; 0 when now is earlier.
std::uint64_t elapsed_ms(OcrJobDeps::Clock::time_point started, OcrJobDeps::Clock::time_point now);

}  // namespace tarvio::ocr
