// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ocr/ocr_image.hpp"
#include "ocr/ocr_runtime.hpp"
#include "ocr/ocr_types.hpp"

// The PP-OCRv5 pipeline: runtime loading, the process-wide cache of loaded
// models, the label table, and the run (detection, recognition, lines). Runs on
// the OCR worker thread; every build and run holds the pipeline cache lock.
namespace tarvio::ocr::onnx {

struct OcrPipelineError {
  enum class Kind { DecodeImage, Dict, Runtime, Session, Inference };
  Kind kind = Kind::Inference;
  // Session: "det"/"rec" (optionally ":" and the model path); Inference: the
  // stage label ("pipeline-cache", "det-input", ...). Empty for the others.
  std::string stage;
  std::string message;

  // The user-facing text, e.g. "ocr-session(det): ...".
  std::string text() const;
  // "decode_failed", "dict_failed", "runtime_failed", "session_failed",
  // "inference_failed".
  std::string code() const;
};

OcrPipelineError decode_error(std::string message);
OcrPipelineError dict_error(std::string message);
OcrPipelineError runtime_error(std::string message);
OcrPipelineError session_error(std::string stage, std::string message);
OcrPipelineError inference_error(std::string stage, std::string message);
// A failed runtime call of `model` ("det", "rec"): stage "<model>-input",
// "<model>-run" or "<model>-output" by the step that failed.
OcrPipelineError run_error(const std::string& model, const ocr::runtime::RunError& error);

template <typename T>
using PipelineResult = std::expected<T, OcrPipelineError>;

// The pixel budget of a detection input. Larger images are scaled down to it:
// at full size a 4K selection took 1.5 GB and 19 s, a 8K one 7 GB. Boxes are
// mapped back to the image and recognition still reads full-size crops.
inline constexpr float kMaxDetPixels = 2560.0f * 1440.0f;

// A detection input larger than this runs in horizontal bands: the runtime's
// working memory follows the input's size (a whole 2560×1440 input peaked at
// 620 MB, a band of 800 rows of it at 400 MB). A 1920×1088 input, a full-HD
// screen, still runs whole.
inline constexpr std::size_t kMaxDetBandPixels = 1920 * 1088;

// One loaded pipeline.
struct OcrPipeline {
  std::unique_ptr<ocr::runtime::Session> det_session;
  std::unique_ptr<ocr::runtime::Session> rec_session;
  std::string det_input_name;
  std::string rec_input_name;
  std::vector<std::string> label_table;
  // The detection input's pixel budget; tests lower it to exercise the
  // downscale on small images.
  float max_det_pixels = kMaxDetPixels;
  // Above this many input pixels detection runs in bands; tests lower it.
  std::size_t max_det_band_pixels = kMaxDetBandPixels;
  // Threads that recognise boxes side by side (the recognition session runs
  // each input on one thread).
  unsigned rec_workers = 1;
};

// Decodes the PNG, reuses or builds the cached pipeline for these paths, and
// runs it, all under the pipeline cache lock.
PipelineResult<std::vector<ocr::OcrLine>> get_or_build_pipeline(std::span<const std::uint8_t> png,
                                                                const ocr::OcrModelPaths& paths);

// A pipeline of its own, outside the cache (tools and benchmarks time its
// stages); shares the process's runtime and environment.
PipelineResult<std::unique_ptr<OcrPipeline>> build_pipeline(const ocr::OcrModelPaths& paths);

// The runtime library (from ORT_DYLIB_PATH, loaded once per process) and the
// environment "tarvio_app_ocr" (created once). Caller holds the cache lock.
PipelineResult<const ocr::runtime::Library*> ensure_runtime();
PipelineResult<const ocr::runtime::Env*> ensure_env();

PipelineResult<std::unique_ptr<ocr::runtime::Session>> build_session(
    const std::filesystem::path& model, const std::string& stage,
    ocr::runtime::SessionTuning tuning = {});
PipelineResult<std::string> session_input_name(const ocr::runtime::Session& session,
                                               const std::string& stage);

// The recognition label table: the blank first, the dictionary lines, a space.
PipelineResult<std::vector<std::string>> load_labels(const std::filesystem::path& dict);
PipelineResult<std::vector<std::string>> labels_from_text(const std::string& bytes);

// Detection, recognition of each box and line assembly.
PipelineResult<std::vector<ocr::OcrLine>> run_ppocr(const ocr::image::RgbImage& image,
                                                    const OcrPipeline& pipeline);

// The dimension list of a tensor shape as "[a, b, c]" (error texts).
std::string format_dims(std::span<const std::int64_t> dims);

// True when OCR_ONNX_DEBUG is set, to any value.
bool debug_enabled();

}  // namespace tarvio::ocr::onnx
