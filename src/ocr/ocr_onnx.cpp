// SPDX-License-Identifier: MIT
#include "ocr/ocr_onnx.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>

#include "ocr/cpu_cores.hpp"
#include "ocr/ocr_cache_lock.hpp"
#include "ocr/ocr_detect.hpp"
#include "ocr/ocr_files.hpp"
#include "ocr/ocr_graph.hpp"
#include "ocr/ocr_lines.hpp"
#include "ocr/ocr_recognize.hpp"
#include "platform/utf8.hpp"

namespace tarvio::ocr::onnx {
namespace {

// Runs OCR on a PNG: decodes it, detects text boxes, recognises their text and assembles lines.
// get_or_build_pipeline covers that whole path and keeps the pipeline of the last paths that built
// successfully. Building goes in a fixed order of runtime library, environment, two sessions,
// input names and labels, and stops at the first error, which carries a kind and sometimes a
// stage. Library, environment and pipeline sit in one process-wide cache. ensure_runtime,
// ensure_env and build_session use it without locking, so they rely on the caller holding its
// lock, as building and inference do.
constexpr const char* kEnvName = "tarvio_app_ocr";

// Compares the paths as written, not the file contents: a model replaced under the same path keeps
// the pipeline already loaded.
struct CacheKey {
  std::filesystem::path det;
  std::filesystem::path rec;
  std::filesystem::path dict;
  bool operator==(const CacheKey&) const = default;
};

// The process-wide runtime objects and the one cached pipeline, all guarded by
// `lock`. Never destroyed: the library and environment live for the process,
// and tearing them down during static destruction would race the runtime's own.
struct PipelineCache {
  PoisonableMutex lock;
  ocr::runtime::Library* library = nullptr;
  ocr::runtime::Env* env = nullptr;
  // Set only after a successful build, so it names the paths of the stored pipeline.
  std::optional<CacheKey> key;
  std::unique_ptr<OcrPipeline> pipeline;
};

PipelineCache& cache() {
  // A local static is initialised once even when threads arrive together. Only the pointer is
  // static, so no destructor runs at exit.
  static PipelineCache* instance = new PipelineCache();
  return *instance;
}

std::string session_stage(const std::string& stage, const std::filesystem::path& model) {
  return fmt::format("{}:{}", stage, model.string());
}

// The session runs the lean form of the model (ocr_graph): the exporter writes
// each activation as a chain of elementwise passes over the whole feature map
// (a hard-swish as four, a scalar scale and shift after every conv and every
// activation), and folding them into HardSigmoid and into the convs' weights
// is arithmetic the conv does anyway. Answers change by float rounding only;
// a recognition run takes about a quarter less time. A file that cannot be
// read, has nothing to fold or whose lean form the runtime refuses is loaded
// from its path as before, so its errors read as they always did.
std::expected<std::unique_ptr<ocr::runtime::Session>, std::string> load_session(
    const ocr::runtime::Library& lib, const ocr::runtime::Env& env,
    const std::filesystem::path& model, ocr::runtime::SessionTuning tuning) {
  if (auto bytes = ocr::files::read_whole_file(model)) {
    const auto lean = ocr::graph::lean_model(std::move(*bytes));
    if (lean.counts.total() > 0) {
      auto session = ocr::runtime::Session::create_from_bytes(lib, env, lean.bytes, tuning);
      if (session) return session;
    }
  }
  return ocr::runtime::Session::create(lib, env, model, tuning);
}

// The caller must hold the cache lock. Parts are collected in locals and moved into the pipeline
// at the end, so an early return frees the sessions made so far and leaves the cached pipeline
// alone.
PipelineResult<std::unique_ptr<OcrPipeline>> build_locked(const ocr::OcrModelPaths& paths) {
  if (auto lib = ensure_runtime(); !lib) return std::unexpected(lib.error());
  if (auto env = ensure_env(); !env) return std::unexpected(env.error());
  auto pipeline = std::make_unique<OcrPipeline>();
  const int threads = static_cast<int>(ocr::inference_threads());
  auto det = build_session(paths.det, "det",
                           {.intra_op_threads = threads, .memory_arena = true, .memory_pattern = false});
  // Detection gets the full inference thread count within one run. Recognition gets one thread per
  // run, and its worker count is passed on separately in rec_workers.
  if (!det) return std::unexpected(det.error());
  auto rec = build_session(paths.rec, "rec",
                           {.intra_op_threads = 1, .memory_arena = true, .memory_pattern = true});
  if (!rec) return std::unexpected(rec.error());
  auto det_name = session_input_name(**det, "det");
  if (!det_name) return std::unexpected(det_name.error());
  auto rec_name = session_input_name(**rec, "rec");
  if (!rec_name) return std::unexpected(rec_name.error());
  auto labels = load_labels(paths.dict);
  if (!labels) return std::unexpected(labels.error());
  pipeline->det_session = std::move(*det);
  pipeline->rec_session = std::move(*rec);
  pipeline->det_input_name = std::move(*det_name);
  pipeline->rec_input_name = std::move(*rec_name);
  pipeline->label_table = std::move(*labels);
  pipeline->rec_workers = ocr::recognition_workers();
  return pipeline;
}

// Rust-style decoder texts, so the message reads the same on every platform.
std::optional<std::string> utf8_error(const std::string& s) {
  // Steps by whole characters, so the index in a message is the byte offset where the bad
  // character starts. Truncation is tested first, to tell a cut-off end from invalid bytes.
  for (std::size_t i = 0; i < s.size();) {
    const auto decoded = platform::decode_utf8(std::string_view(s).substr(i));
    if (decoded.truncated) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    if (decoded.length == 0) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", decoded.checked, i);
    i += decoded.length;
  }
  return std::nullopt;
}

}  // namespace

std::string OcrPipelineError::text() const {
  switch (kind) {
    case Kind::DecodeImage:
      return fmt::format("ocr-decode-image: {}", message);
    case Kind::Dict:
      return fmt::format("ocr-dict: {}", message);
    case Kind::Runtime:
      return fmt::format("ocr-runtime: {}", message);
    case Kind::Session:
      // Errors from build_session carry stage and path, as in `ocr-session(det:/m/det.onnx): ...`;
      // those from session_input_name carry the stage alone.
      return fmt::format("ocr-session({}): {}", stage, message);
    case Kind::Inference:
      return fmt::format("ocr-inference({}): {}", stage, message);
  }
  return message;
}

std::string OcrPipelineError::code() const {
  switch (kind) {
    case Kind::DecodeImage:
      return "decode_failed";
    case Kind::Dict:
      return "dict_failed";
    case Kind::Runtime:
      return "runtime_failed";
    case Kind::Session:
      return "session_failed";
    case Kind::Inference:
      return "inference_failed";
  }
  return "inference_failed";
}

OcrPipelineError decode_error(std::string message) {
  return {OcrPipelineError::Kind::DecodeImage, {}, std::move(message)};
}
OcrPipelineError dict_error(std::string message) {
  return {OcrPipelineError::Kind::Dict, {}, std::move(message)};
}
OcrPipelineError runtime_error(std::string message) {
  return {OcrPipelineError::Kind::Runtime, {}, std::move(message)};
}
OcrPipelineError session_error(std::string stage, std::string message) {
  return {OcrPipelineError::Kind::Session, std::move(stage), std::move(message)};
}
OcrPipelineError inference_error(std::string stage, std::string message) {
  return {OcrPipelineError::Kind::Inference, std::move(stage), std::move(message)};
}

OcrPipelineError run_error(const std::string& model, const ocr::runtime::RunError& error) {
  const char* step = error.step == ocr::runtime::RunStep::Input ? "input"
                     : error.step == ocr::runtime::RunStep::Run ? "run"
                                                                : "output";
  // Model "det" failing in the run step gives the stage "det-run".
  return inference_error(fmt::format("{}-{}", model, step), error.message);
}

std::string format_dims(std::span<const std::int64_t> dims) {
  // Dimensions 1, 3, 48 and 320 print as `[1, 3, 48, 320]`; none print as `[]`.
  return fmt::format("[{}]", fmt::join(dims, ", "));
}

// Tests presence only, so an empty value or "0" turns the output on too.
bool debug_enabled() { return std::getenv("OCR_ONNX_DEBUG") != nullptr; }

PipelineResult<const ocr::runtime::Library*> ensure_runtime() {
  PipelineCache& c = cache();
  const char* value = std::getenv("ORT_DYLIB_PATH");
  if (value != nullptr) {
    std::error_code ec;
    // Checked on each call, before the loaded library is considered: a variable naming a missing
    // file is an error even when a library is already in use.
    if (!std::filesystem::is_regular_file(value, ec)) {
      return std::unexpected(
          runtime_error(fmt::format("ORT_DYLIB_PATH 指向的文件不存在:{}", value)));
    }
  }
  // The first library that loads stays for the process; pointing the variable at another existing
  // file later has no effect.
  if (c.library != nullptr) return c.library;
  // Unset: the loader's default lookup stands in for the binding's own search.
  auto lib =
      ocr::runtime::Library::open(value ? std::filesystem::path(value) : std::filesystem::path());
  if (!lib) {
    if (value == nullptr) return std::unexpected(runtime_error(lib.error()));
    return std::unexpected(
        runtime_error(fmt::format("ORT_DYLIB_PATH={} 加载失败:{}", value, lib.error())));
  }
  // release passes ownership to the cache, which never frees it. After a failure nothing is
  // stored, so the next call tries again.
  c.library = lib->release();
  return c.library;
}

PipelineResult<const ocr::runtime::Env*> ensure_env() {
  PipelineCache& c = cache();
  if (c.env != nullptr) return c.env;
  // Dereferences the library without a test, so ensure_runtime must have succeeded before.
  auto env = ocr::runtime::Env::create(*c.library, kEnvName);
  if (!env) return std::unexpected(runtime_error(env.error()));
  c.env = env->release();
  return c.env;
}

PipelineResult<std::unique_ptr<ocr::runtime::Session>> build_session(
    const std::filesystem::path& model, const std::string& stage, ocr::runtime::SessionTuning tuning) {
  PipelineCache& c = cache();
  // Answers an error for a direct call made before ensure_runtime and ensure_env, instead of
  // dereferencing null.
  if (c.library == nullptr || c.env == nullptr) {
    return std::unexpected(session_error(session_stage(stage, model), "runtime not loaded"));
  }
  // The runtime's own text for a missing file is long and repeats the path;
  // answer the binding's short form instead.
  std::error_code ec;
  if (!std::filesystem::exists(model, ec)) {
    return std::unexpected(session_error(
        session_stage(stage, model), fmt::format("File at `{}` does not exist", model.string())));
  }
  auto session = load_session(*c.library, *c.env, model, tuning);
  if (!session) return std::unexpected(session_error(session_stage(stage, model), session.error()));
  return std::move(*session);
}

PipelineResult<std::string> session_input_name(const ocr::runtime::Session& session,
                                               const std::string& stage) {
  auto names = session.input_names();
  if (!names) return std::unexpected(session_error(stage, names.error()));
  if (names->empty()) return std::unexpected(session_error(stage, "模型没有输入节点"));
  // Only the first input's name is kept, so the model is expected to take the image there.
  return names->front();
}

// The text "a\nb\n" gives four entries: "", "a", "b" and " ".
PipelineResult<std::vector<std::string>> labels_from_text(const std::string& bytes) {
  if (auto bad = utf8_error(bytes)) {
    return std::unexpected(dict_error(fmt::format("字典不是 UTF-8:{}", *bad)));
  }
  // Entry 0 is an empty placeholder, so the first dictionary line gets index 1.
  std::vector<std::string> table{""};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\n', start);
    std::string piece =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Files with CRLF line ends give the same labels as those with LF.
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    table.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Drops the one empty piece after a final newline. Blank lines further up stay, since removing
  // them would shift the index of each later label.
  if (table.back().empty()) table.pop_back();
  // An empty file leaves only the placeholder and ends here.
  if (table.size() < 2) return std::unexpected(dict_error("字典为空"));
  // The space comes after the dictionary's own labels, so its index is the number of lines kept
  // plus one.
  table.emplace_back(" ");
  return table;
}

PipelineResult<std::vector<std::string>> load_labels(const std::filesystem::path& dict) {
  auto bytes = ocr::files::read_whole_file(dict);
  if (!bytes) {
    return std::unexpected(dict_error(fmt::format("读字典 {} 失败:{}", dict.string(),
                                                  ocr::files::system_error_text(bytes.error()))));
  }
  return labels_from_text(*bytes);
}

// Hands a new pipeline to the caller and does not store it in the cache; the library and
// environment it needed do stay there.
PipelineResult<std::unique_ptr<OcrPipeline>> build_pipeline(const ocr::OcrModelPaths& paths) {
  auto guard = cache().lock.lock();
  if (!guard) return std::unexpected(inference_error("pipeline-cache", "管线缓存锁已中毒"));
  return build_locked(paths);
}

// Boxes and texts are matched by index, so recognize_boxes has to answer one text per box in the
// same order, with empty text for a box without a result.
PipelineResult<std::vector<ocr::OcrLine>> run_ppocr(const ocr::image::RgbImage& image,
                                                    const OcrPipeline& pipeline) {
  auto boxes = detect_text_boxes(image, pipeline);
  if (!boxes) return std::unexpected(boxes.error());
  auto texts = recognize_boxes(image, *boxes, pipeline);
  if (!texts) return std::unexpected(texts.error());
  std::vector<ocr::OcrWord> words;
  words.reserve(boxes->size());
  const bool debug = debug_enabled();
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    const TextBox& box = (*boxes)[i];
    std::string* text = &(*texts)[i];
    // Printed before the blank test, so boxes that are dropped below still show up in the debug
    // output.
    if (debug) {
      const std::string line =
          fmt::format("[rec] x={:.1f} y={:.1f} w={:.1f} h={:.1f} text={}\n", box.x0, box.y0,
                      box.x1 - box.x0, box.y1 - box.y0, quoted_literal(*text));
      std::fputs(line.c_str(), stderr);
    }
    // Text of white space only makes no word; other text is stored untrimmed, and line_text trims
    // it while joining.
    if (trim_unicode_space(*text).empty()) continue;
    // A box with swapped edges gets size 0, not a negative one.
    words.push_back(ocr::OcrWord{std::move(*text), box.x0, box.y0, std::max(box.x1 - box.x0, 0.0f),
                                 std::max(box.y1 - box.y0, 0.0f)});
  }
  return assemble_lines(std::move(words));
}

PipelineResult<std::vector<ocr::OcrLine>> get_or_build_pipeline(std::span<const std::uint8_t> png,
                                                                const ocr::OcrModelPaths& paths) {
  // Done before taking the lock: a bad image fails without loading a model, and decoding does not
  // wait for another caller's run.
  auto image = ocr::image::decode_png(png);
  if (!image) return std::unexpected(decode_error(image.error()));
  if (image->width == 0 || image->height == 0) {
    return std::unexpected(decode_error("图像尺寸为 0"));
  }
  PipelineCache& c = cache();
  auto guard = c.lock.lock();
  if (!guard) return std::unexpected(inference_error("pipeline-cache", "管线缓存锁已中毒"));
  const CacheKey key{paths.det, paths.rec, paths.dict};
  if (!c.key || !(*c.key == key)) {
    auto built = build_locked(paths);
    // A failed build leaves the old key and pipeline in place, so a later call with the old paths
    // still finds them.
    if (!built) return std::unexpected(built.error());
    // The old pipeline is released only here, so during a change of paths both sets of sessions
    // are in memory.
    c.pipeline = std::move(*built);
    c.key = key;
  }
  if (!c.pipeline) return std::unexpected(inference_error("pipeline-cache", "管线缓存缺失"));
  // The guard is still held, so runs go one after another and the pipeline cannot be replaced
  // while in use.
  return run_ppocr(*image, *c.pipeline);
}

}  // namespace tarvio::ocr::onnx
