// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ocr/ocr_http.hpp"

// The model store: makes each model file present and verified in the cache
// folder, downloading it into "<name>.part" and renaming it only after the byte
// count and SHA-256 match. Runs on the calling (OCR worker) thread and blocks it.
namespace tarvio::ocr::models {

// Persisted nowhere, but the numbers are the slots of the pipeline; append only.
enum class ModelKind : std::uint8_t { Det = 0, Rec = 1, Cls = 2, Dict = 3 };

struct ModelManifestEntry {
  std::string file_name;
  std::string remote_path;
  std::string local_name;
  std::string digest;  // published SHA-256, 64 lower-case hex digits
  std::uint64_t size = 0;
  ModelKind kind = ModelKind::Det;
  bool operator==(const ModelManifestEntry&) const = default;
};

// NOLINTNEXTLINE(readability-identifier-naming): the store's documented name.
inline constexpr std::string_view MODEL_BASE_URL =
    "https://www.modelscope.cn/models/RapidAI/RapidOCR/resolve/master/";

// NOLINTNEXTLINE(readability-identifier-naming): the store's documented name.
extern const std::array<ModelManifestEntry, 4> MODEL_MANIFEST;

inline constexpr std::string_view kUserAgent = "tarvio_app/0.14.1";

struct ModelProgress {
  std::string file;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  unsigned index = 0;
  unsigned count = 4;
  bool operator==(const ModelProgress&) const = default;
};

// {"count", "downloaded", "file", "index", "total"}: members sorted by name,
// as every JSON object this program builds member by member; the page reads
// them by name.
nlohmann::json progress_payload(const ModelProgress& progress);

enum class ModelErrorKind { Network = 0, Checksum = 1, Disk = 2 };

struct ModelError {
  ModelErrorKind kind = ModelErrorKind::Disk;
  std::string file;
  std::string message;
  // "模型下载失败(网络,已重试 2 次)[file]: message" and the like.
  std::string text() const;
  // "network_failed", "checksum_failed", "disk_failed".
  std::string code() const;
};

ModelError disk_error(std::string file, std::string message);
ModelError checksum_error(std::string file, std::string message);

// Throttles one job's progress reports to one per 120 ms, besides the first
// and last report of each file. Owned by one job; used on its thread only.
struct ModelProgressThrottle {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last_sent;
  std::chrono::milliseconds min_interval{120};
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Sends an event with its payload to every page; empty while the application
  // handle is unset, and then nothing is sent. Send failures are the sender's.
  std::function<void(std::string_view event, const nlohmann::json& payload)> send;
};

void emit_model_progress(ModelProgressThrottle& throttle, ModelProgress progress);

using ProgressCallback = std::function<void(ModelProgress)>;

// Where files come from and how the store waits between attempts. Production
// uses the defaults; tests point it at a loopback server and record pauses.
struct DownloadSource {
  std::string base_url = std::string(MODEL_BASE_URL);
  std::function<void(std::chrono::milliseconds)> pause;  // empty: sleep
  // How long a transfer may run below the client's floor speed.
  long floor_window_s = ocr::http::kFloorWindowSeconds;
};

// Answers the final path of a verified file, downloading it when needed.
// Downloads of one file (same final path) are serialised across threads. A
// body that runs 64 KiB past the entry's size is cut off there and fails the
// attempt like a wrong byte count. The partial file is made anew for each
// attempt (a link planted in its place is replaced, never followed) and is
// gone after every failed attempt.
std::expected<std::filesystem::path, ModelError> ensure_model_file(
    const ModelManifestEntry& entry, const std::filesystem::path& cache_folder, unsigned index,
    const ProgressCallback& progress, const DownloadSource& source = {});

std::expected<std::string, ModelError> sha256_file_hex(const std::filesystem::path& path,
                                                       const std::string& file_name);

// Deletes a file, ignoring every failure.
void remove_temp_file(const std::filesystem::path& path);

// The download URL: base without trailing "/", one "/", remote path without
// leading "/".
std::string model_url(std::string_view base_url, std::string_view remote_path);

}  // namespace tarvio::ocr::models
