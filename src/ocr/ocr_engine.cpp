// SPDX-License-Identifier: MIT
#include "ocr/ocr_engine.hpp"

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "ocr/ocr_lines.hpp"
#include "core/image_data.hpp"

namespace tarvio::ocr {
namespace {

namespace fs = std::filesystem;
namespace log = velmora::logging;
using ocr::models::ModelError;
using ocr::models::ModelKind;

// Recognises a selection's text with the model pipeline first and the system engine as the
// fallback. recognize_selection decodes and re-encodes the image, tries the models unless the
// shared broken flag is set, reports a failure and then asks the system engine, whose own failure
// becomes an empty answer. Errors travel as OcrError values whose stage decides whether the models
// are tried again. run_ocr_job hands the result to a one-shot channel and leaves the clipboard
// alone; copying is a separate step for whoever delivers the answer.
template <typename T>
using Road = std::expected<T, OcrError>;

OcrError from_model_error(const ModelError& error) { return {"model-download", error.code(), error.text()}; }

OcrError from_pipeline_error(const ocr::onnx::OcrPipelineError& error) {
  return {"inference", error.code(), error.text()};
}

// Step 5: the runtime library must name a regular file (links followed).
Road<std::string> runtime_library_path(const OcrJobDeps& deps) {
  auto value = deps.env("ORT_DYLIB_PATH");
  if (!value) {
    return std::unexpected(OcrError{
        "runtime", "runtime_failed",
        fmt::format("ORT_DYLIB_PATH 未设置:启动时没找到随包 onnxruntime({})", kBundledRuntimeName)});
  }
  std::error_code error;
  // The error_code overload answers false for an unreadable path instead of throwing, so this ends
  // as a "runtime" error and not as an exception.
  if (!fs::is_regular_file(*value, error)) {
    return std::unexpected(
        OcrError{"runtime", "runtime_failed", fmt::format("ORT_DYLIB_PATH 指向的文件不存在:{}", *value)});
  }
  return *value;
}

// Points into the caller's paths, so one mapping serves both for filing a path and for the
// completeness check. Null just for a value outside the four kinds.
fs::path* slot_of(OcrModelPaths& paths, ModelKind kind) {
  switch (kind) {
    case ModelKind::Det: return &paths.det;
    case ModelKind::Rec: return &paths.rec;
    case ModelKind::Cls: return &paths.cls;
    case ModelKind::Dict: return &paths.dict;
  }
  return nullptr;
}

// Step 7: every manifest entry present and verified, filed by its kind. A
// download that failed for network reasons in the last ten minutes (under the
// same settings) fails again at once, without a request.
std::expected<OcrModelPaths, ModelError> collect_models(const OcrJobDeps& deps,
                                                        ocr::models::ModelProgressThrottle& throttle) {
  const fs::path local = deps.local_data_dir();
  if (local.empty()) {
    return std::unexpected(ocr::models::disk_error("cache_root", "无法确定平台数据目录(LOCALAPPDATA / HOME 均未设置)"));
  }
  const fs::path folder = model_cache_folder(local);
  // Holds the throttle by reference; it belongs to recognize_selection and outlives the downloads
  // made here.
  const ocr::models::ProgressCallback progress = [&throttle](ocr::models::ModelProgress report) {
    ocr::models::emit_model_progress(throttle, std::move(report));
  };
  // Read once, before the downloads. If the user changes the settings while one is failing, the
  // failure is filed under the old ones, and the next recall sees the difference and lets the
  // network be tried.
  const std::string settings = deps.settings_fingerprint ? deps.settings_fingerprint() : std::string();
  if (auto offline = deps.download_memory->recall(deps.now(), settings)) return std::unexpected(std::move(*offline));
  OcrModelPaths paths;
  for (unsigned index = 0; index < deps.manifest.size(); ++index) {
    const auto& entry = deps.manifest[index];
    auto path = deps.ensure_model_file(entry, folder, index, progress);
    if (!path) {
      // Passed on whatever its kind, since remember itself keeps network failures alone. The clock
      // is read again because the attempts took time, and the ten minutes count from the failure.
      deps.download_memory->remember(path.error(), deps.now(), settings);
      return std::unexpected(path.error());
    }
    *slot_of(paths, entry.kind) = std::move(*path);
  }
  // A manifest without one of the kinds leaves that slot empty; it is caught here, before the
  // pipeline is given an empty path. Of two entries of the same kind, the later one wins.
  for (auto [kind, name] : {std::pair{ModelKind::Det, "det"}, {ModelKind::Rec, "rec"}, {ModelKind::Cls, "cls"},
                            {ModelKind::Dict, "dict"}}) {
    if (slot_of(paths, kind)->empty()) {
      return std::unexpected(ocr::models::disk_error("cache_root", fmt::format("模型清单缺 {}", name)));
    }
  }
  return paths;
}

// Step 9's answer: lines trimmed, blank lines dropped.
std::vector<OcrLine> kept_lines(std::vector<OcrLine> lines) {
  std::vector<OcrLine> kept;
  for (auto& line : lines) {
    line.text = trimmed(line.text);
    if (!line.text.empty()) kept.push_back(std::move(line));
  }
  return kept;
}

// Steps 6 to 9, under the guard that turns a fatal failure into "panic".
Road<std::vector<OcrLine>> guarded_ppocr(std::span<const std::uint8_t> png, const std::string& ort_path,
                                         const OcrJobDeps& deps, ocr::models::ModelProgressThrottle& throttle) {
  // Exceptions from collecting the models and from the pipeline both end as "panic", which makes
  // recognize_selection set the broken flag. Ordinary errors return with their own stage and leave
  // the flag as it was.
  try {
    auto paths = collect_models(deps, throttle);
    if (!paths) return std::unexpected(from_model_error(paths.error()));
    auto lines = deps.run_pipeline(png, *paths);
    if (!lines) return std::unexpected(from_pipeline_error(lines.error()));
    return kept_lines(std::move(*lines));
  } catch (...) {
    return std::unexpected(
        OcrError{"panic", "panic", fmt::format("PP-OCRv5 推理线程 panic(多为 onnxruntime 不可用):{}", ort_path)});
  }
}

Road<std::vector<OcrLine>> ppocr_road(std::span<const std::uint8_t> png, const OcrJobDeps& deps,
                                      ocr::models::ModelProgressThrottle& throttle) {
  // Checked before the models are collected, so nothing is downloaded for a runtime library that
  // is not there.
  auto ort_path = runtime_library_path(deps);
  if (!ort_path) return std::unexpected(ort_path.error());
  return guarded_ppocr(png, *ort_path, deps, throttle);
}

SystemOcrOutput system_road(std::span<const std::uint8_t> png, const OcrJobDeps& deps) {
  auto output = deps.system_engine(png);
  if (output) return std::move(*output);
  // The failure is reported and then becomes an empty output, which settle turns into a "nothing
  // found" answer under the system engine's name.
  report_ocr_fallback({"engine", "system_failed", output.error()}, deps);
  return {};
}

// Step 12: trim and log an empty answer. Found text is copied by whoever
// delivers the answer (copy_recognized_text).
OcrResult settle(std::string text, std::vector<OcrLine> lines, std::string_view engine,
                 OcrJobDeps::Clock::time_point started, const OcrJobDeps& deps) {
  // The decision rests on the joined text: a result of blanks and line breaks trims to nothing,
  // and the lines are dropped with it.
  text = trimmed(text);
  if (text.empty()) {
    log::info(kLogTarget, "ocr: recognize finished",
              {{"engine", engine}, {"found", false}, {"elapsed_ms", elapsed_ms(started, deps.now())}});
    return empty_result(engine);
  }
  return OcrResult{true, std::move(text), std::move(lines), std::string(engine)};
}

}  // namespace

std::atomic<bool>& ppocr_broken() {
  static std::atomic<bool> flag{false};
  return flag;
}

fs::path model_cache_folder(const fs::path& local_data) { return local_data / "Tarvio" / "ocr" / "ppocrv5"; }

std::uint64_t elapsed_ms(OcrJobDeps::Clock::time_point started, OcrJobDeps::Clock::time_point now) {
  // A negative difference cast to unsigned would show as an enormous duration in the log.
  if (now < started) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

void report_ocr_fallback(const OcrError& error, const OcrJobDeps& deps) {
  log::warn(kLogTarget, "ocr: fallback to system engine",
            {{"stage", error.stage}, {"code", error.code}, {"detail", error.detail}});
  deps.report({{"event", "ocr-fallback"}, {"stage", error.stage}, {"code", error.code}, {"detail", error.detail}});
}

OcrResult recognize_selection(const std::string& png_data_url, OcrJobDeps::Clock::time_point started,
                              const OcrJobDeps& deps) {
  auto image = core::image_data::decode_png_data_url(png_data_url);
  if (!image) {
    log::warn(kLogTarget, "ocr: data url decode failed", {{"error", image.error()}});
    return empty_result(kEngineNone);
  }
  // Both engines receive this re-encoded picture rather than the bytes the page sent.
  auto png = core::image_data::encode_png(*image);
  if (!png) return empty_result(kEngineNone);
  ocr::models::ModelProgressThrottle throttle;
  throttle.now = deps.now;
  throttle.send = deps.send_event;
  // Relaxed order is enough: the flag guards no other data, and a job that misses a fresh store
  // merely tries the models once more.
  if (!deps.broken->load(std::memory_order_relaxed)) {
    auto lines = ppocr_road(*png, deps, throttle);
    if (lines) {
      // Joined in its own statement because the next one moves the lines away; as arguments of one
      // call the two would have no fixed order.
      std::string text = join_lines(*lines);
      return settle(std::move(text), std::move(*lines), kEnginePpocr, started, deps);
    }
    // These two stages switch the models off for later jobs that share the flag. A failed download
    // or inference does not, so the next selection tries them again.
    if (lines.error().stage == "runtime" || lines.error().stage == "panic") {
      deps.broken->store(true, std::memory_order_relaxed);
    }
    report_ocr_fallback(lines.error(), deps);
  }
  SystemOcrOutput output = system_road(*png, deps);
  return settle(std::move(output.text), std::move(output.lines), kEngineSystem, started, deps);
}

void copy_recognized_text(const OcrResult& result, OcrJobDeps::Clock::time_point started, const OcrJobDeps& deps) {
  if (!result.found) return;
  // Taken before the clipboard write, so the logged time covers recognition alone.
  const std::uint64_t ms = elapsed_ms(started, deps.now());
  if (auto copied = deps.write_clipboard(result.text); copied) {
    log::info(kLogTarget, "ocr: recognized and copied",
              {{"chars", char_count(result.text)}, {"line_count", result.lines.size()}, {"engine", result.engine},
               {"elapsed_ms", ms}});
  } else {
    log::warn(kLogTarget, "ocr: clipboard copy failed",
              {{"error", copied.error()}, {"engine", result.engine}, {"elapsed_ms", ms}});
  }
}

void run_ocr_job(const std::string& png_data_url, OcrJobDeps::Clock::time_point started, OcrSender reply,
                 const OcrJobDeps& deps) {
  OcrResult result = recognize_selection(png_data_url, started, deps);
  // Engine and outcome are copied first because send takes the result by move, and the log line
  // below still needs them when it is refused.
  const std::string engine = result.engine;
  const bool found = result.found;
  if (reply.send(std::move(result))) return;
  // The command has answered the time-out: the user may have copied
  // something else since, which this text must not replace.
  log::warn(kLogTarget, "ocr: late result dropped",
            {{"engine", engine}, {"found", found}, {"elapsed_ms", elapsed_ms(started, deps.now())}});
}

}  // namespace tarvio::ocr
