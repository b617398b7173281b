// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ocr/ocr_engine.hpp"
#include "core/image_data.hpp"
#include "test_support/temp_dir.hpp"

// Fakes for every service an OCR job uses: environment, model store,
// pipeline, system engine, clipboard, report sink, page events and a manual
// clock. Each records what it saw; the members say what it answers.
namespace test_support::ocr {

using tarvio::ocr::OcrJobDeps;
using tarvio::ocr::OcrLine;
using tarvio::ocr::OcrWord;

// Supplies an OCR job with scripted services that all live in one object. A test sets answers and
// hooks, hands deps() to the job and then reads the counters and records. The callbacks capture
// this object and read its members at call time, so answers may change between jobs, and the
// object must outlive every job still running, late ones included. A hook runs after its call is
// counted and before the answer is read.
struct FakeOcrServices {
  TempDir dir;
  // A name without an entry is reported as unset, which differs from an entry with an empty value.
  std::map<std::string, std::string> env;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path local_data = dir / "local";
  std::atomic<bool> broken{false};
  tarvio::ocr::DownloadFailureMemory download_memory;
  std::string settings = "{}";

  // Model store: answers a path per entry, or this error (all entries).
  std::optional<tarvio::ocr::models::ModelError> model_error;
  // Receives the job's progress callback, so a test can report progress in the middle of a
  // download, and the index of the file.
  std::function<void(const tarvio::ocr::models::ProgressCallback&, unsigned index)> during_download;
  int model_calls = 0;

  // By default the pipeline succeeds and finds no lines.
  tarvio::ocr::onnx::PipelineResult<std::vector<OcrLine>> pipeline_answer = std::vector<OcrLine>{};
  std::function<void()> during_pipeline;
  int pipeline_calls = 0;

  std::expected<tarvio::ocr::SystemOcrOutput, std::string> system_answer = tarvio::ocr::SystemOcrOutput{};
  std::function<void()> during_system;
  int system_calls = 0;

  // While set, clipboard writes fail with this text and nothing is recorded.
  std::optional<std::string> clipboard_error;

  std::mutex mutex;  // guards the records below: late jobs write from their own thread
  std::vector<std::string> clipboard;
  std::vector<nlohmann::json> reports;
  tarvio::ocr::OcrModelPaths pipeline_paths;
  std::vector<nlohmann::ordered_json> events;

  // Stands still until a test moves it, so elapsed time is entirely under the test's control.
  OcrJobDeps::Clock::time_point clock = OcrJobDeps::Clock::time_point{} + std::chrono::hours(1);

  FakeOcrServices() { std::filesystem::create_directories(dir / "runtime"); }

  // A regular file standing in for the runtime library.
  std::string runtime_file() {
    test_support::write_file(dir / "runtime" / "libonnxruntime.so.1", "elf");
    return (dir / "runtime" / "libonnxruntime.so.1").string();
  }

  OcrJobDeps deps() {
    OcrJobDeps d;
    d.env = [this](const char* name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    };
    d.local_data_dir = [this] { return local_data; };
    // The path is returned without creating a file there. model_error is read after the hook, so a
    // hook can make the very download it interrupts fail.
    d.ensure_model_file = [this](const auto& entry, const auto& folder, unsigned index, const auto& progress)
        -> std::expected<std::filesystem::path, tarvio::ocr::models::ModelError> {
      ++model_calls;
      if (during_download) during_download(progress, index);
      if (model_error) return std::unexpected(*model_error);
      return folder / entry.local_name;
    };
    d.run_pipeline = [this](std::span<const std::uint8_t>, const tarvio::ocr::OcrModelPaths& paths) {
      ++pipeline_calls;
      pipeline_paths = paths;
      if (during_pipeline) during_pipeline();
      return pipeline_answer;
    };
    d.system_engine = [this](std::span<const std::uint8_t>) {
      ++system_calls;
      if (during_system) during_system();
      return system_answer;
    };
    d.write_clipboard = [this](const std::string& text) -> std::expected<void, std::string> {
      if (clipboard_error) return std::unexpected(*clipboard_error);
      std::lock_guard lock(mutex);
      clipboard.push_back(text);
      return {};
    };
    d.report = [this](const nlohmann::json& payload) {
      std::lock_guard lock(mutex);
      reports.push_back(payload);
    };
    // Name and payload go into one list, which keeps the order in which different events were
    // sent.
    d.send_event = [this](std::string_view event, const nlohmann::json& payload) {
      std::lock_guard lock(mutex);
      events.push_back({{"event", event}, {"payload", payload}});
    };
    d.now = [this] { return clock; };
    // Passed as pointers, so this flag and the download memory carry over from one job to the
    // next, even across separate deps() calls.
    d.broken = &broken;
    d.download_memory = &download_memory;
    d.settings_fingerprint = [this] { return settings; };
    return d;
  }
};

// A data URL of a small white PNG.
inline std::string white_png_data_url(std::uint32_t width = 8, std::uint32_t height = 4) {
  // 255 in all four channels is opaque white. The width is widened before multiplying, so the byte
  // count is not computed in 32 bits.
  tarvio::core::image_codec::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
  return tarvio::core::image_data::png_data_url(*tarvio::core::image_data::encode_png(image));
}

// Makes a line of a single word that repeats the whole text, with a fixed box that tests can
// recognise.
inline OcrLine line(std::string text) { return OcrLine{text, {OcrWord{text, 1, 2, 3, 4}}}; }

}  // namespace test_support::ocr
