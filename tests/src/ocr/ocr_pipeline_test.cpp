// SPDX-License-Identifier: MIT
// The pipeline against the real ONNX Runtime and the PP-OCRv4 test models
// (same tensor layouts as the production PP-OCRv5 ones).
#include <gtest/gtest.h>

#include <algorithm>

#include "ocr/ocr_files.hpp"
#include "ocr/ocr_models.hpp"
#include "ocr/ocr_onnx.hpp"
#include "ocr/ocr_recognize.hpp"
#include "test_support/loopback_http_server.hpp"
#include "ocr_test_paths.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::ocr::onnx {
namespace {

namespace paths = test_support::ocr;

class RealPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = paths::missing_runtime_or_models();
    ASSERT_TRUE(missing.empty()) << missing;
    env.set("ORT_DYLIB_PATH", paths::runtime_library().string());
    env.unset("OCR_ONNX_DEBUG");
    env.set("no_proxy", "127.0.0.1");  // a proxy must not see loopback requests
  }

  static ocr::OcrModelPaths v4_models() {
    const auto dir = paths::model_assets();
    return {dir / "ch_PP-OCRv4_det_infer.onnx", dir / "ch_PP-OCRv4_rec_infer.onnx",
            dir / "ch_ppocr_mobile_v2.0_cls_infer.onnx", dir / "ppocr_keys_v1.txt"};
  }

  static std::vector<std::uint8_t> fixture_png() {
    auto bytes = ocr::files::read_whole_file(paths::fixture("hello_world_cn.png"));
    EXPECT_TRUE(bytes);
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }

  // Recognised text with spaces removed: the test models may or may not emit
  // the spaces between the Latin words.
  static std::string squeezed(std::string text) {
    std::erase(text, ' ');
    return text;
  }

  static void expect_fixture_text(const std::vector<ocr::OcrLine>& lines) {
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(squeezed(lines[0].text), "HelloWorld123");
    EXPECT_EQ(squeezed(lines[1].text), "你好世界，文字识别");
    // Word boxes lie on the rendered rows (16 px margin, 20 pt text).
    for (const auto& word : lines[0].words) {
      EXPECT_GT(word.y, 5);
      EXPECT_LT(word.y + word.h, 55);
    }
    EXPECT_GT(lines[1].words.at(0).y, lines[0].words.at(0).y + 20);
  }

  test_support::EnvGuard env;
};

TEST_F(RealPipeline, BindingLoadsTheLibraryAndRunsASession) {
  auto lib = ocr::runtime::Library::open(paths::runtime_library());
  ASSERT_TRUE(lib) << lib.error();
  std::printf("ONNX Runtime %s\n", (*lib)->version().c_str());
  EXPECT_EQ((*lib)->version(), "1.31.1");
  auto env_ = ocr::runtime::Env::create(**lib, "tarvio_app_ocr_test");
  ASSERT_TRUE(env_) << env_.error();
  auto session = ocr::runtime::Session::create(**lib, **env_, v4_models().det);
  ASSERT_TRUE(session) << session.error();
  auto names = (*session)->input_names();
  ASSERT_TRUE(names && !names->empty());
  std::vector<float> input(3 * 64 * 96, 0.5f);
  const std::int64_t shape[] = {1, 3, 64, 96};
  auto out = (*session)->run_float(names->front(), shape, input);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->dims, (std::vector<std::int64_t>{1, 1, 64, 96}));
  EXPECT_EQ(out->data.size(), 64u * 96u);
}

TEST_F(RealPipeline, RecognisesTheRenderedFixture) {
  auto lines = get_or_build_pipeline(fixture_png(), v4_models());
  ASSERT_TRUE(lines) << lines.error().text();
  expect_fixture_text(*lines);
  // The cached pipeline answers the same on a second run.
  auto again = get_or_build_pipeline(fixture_png(), v4_models());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *lines);
}

TEST_F(RealPipeline, AScreenOverThePixelBudgetReadsTheSameWithBoxesOnTheScreen) {
  // The fixture on a white screen over the detection budget: detection runs
  // on a copy scaled by 2/3 (as a 3840×2160 screen under the real budget of
  // 2560×1440), recognition on crops of the full screen. The budget is
  // lowered so that the screen stays small: 1440×810 against 960×540.
  auto pipeline = build_pipeline(v4_models());
  ASSERT_TRUE(pipeline) << pipeline.error().text();
  (*pipeline)->max_det_pixels = 960.0f * 540.0f;
  auto tile = ocr::image::decode_png(fixture_png());
  ASSERT_TRUE(tile);
  const std::uint32_t w = 1440, h = 810, x0 = 450, y0 = 338;
  ocr::image::RgbImage screen{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 255)};
  for (std::uint32_t y = 0; y < tile->height; ++y) {
    std::copy_n(tile->at(0, y), tile->width * 3, &screen.pixels[(std::size_t(y0 + y) * w + x0) * 3]);
  }
  auto lines = run_ppocr(screen, **pipeline);
  ASSERT_TRUE(lines) << lines.error().text();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(squeezed((*lines)[0].text), "HelloWorld123");
  EXPECT_EQ(squeezed((*lines)[1].text), "你好世界，文字识别");
  for (const auto& line : *lines) {
    for (const auto& word : line.words) {
      EXPECT_GE(word.x, x0 - 8.0f);
      EXPECT_LE(word.x + word.w, x0 + tile->width + 8.0f);
      EXPECT_GE(word.y, y0 - 8.0f);
      EXPECT_LE(word.y + word.h, y0 + tile->height + 8.0f);
    }
  }
}

TEST_F(RealPipeline, DetectionInBandsFindsWhatOneRunFinds) {
  // Copies of the fixture on a white screen, one across the cut between the
  // two bands (rows 0–479 kept from the first, 480 on from the second).
  auto pipeline = build_pipeline(v4_models());
  ASSERT_TRUE(pipeline) << pipeline.error().text();
  auto tile = ocr::image::decode_png(fixture_png());
  ASSERT_TRUE(tile);
  const std::uint32_t w = 1280, h = 960;
  ocr::image::RgbImage screen{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 255)};
  for (const auto& [x0, y0] : {std::pair{40u, 60u}, std::pair{500u, 450u}, std::pair{700u, 800u}}) {
    for (std::uint32_t y = 0; y < tile->height; ++y) {
      std::copy_n(tile->at(0, y), tile->width * 3, &screen.pixels[(std::size_t(y0 + y) * w + x0) * 3]);
    }
  }
  auto whole = detect_text_boxes(screen, **pipeline);
  auto whole_lines = run_ppocr(screen, **pipeline);
  (*pipeline)->max_det_band_pixels = std::size_t(w) * 480;
  ASSERT_EQ(det_bands(w, h, (*pipeline)->max_det_band_pixels).size(), 2u);
  auto banded = detect_text_boxes(screen, **pipeline);
  auto banded_lines = run_ppocr(screen, **pipeline);
  ASSERT_TRUE(whole && banded && whole_lines && banded_lines);
  ASSERT_EQ(banded->size(), whole->size());
  EXPECT_EQ(whole->size(), 6u);  // two lines in each copy
  // The network weighs its channels by averages over its whole input, so a
  // band's map differs a little everywhere, not only near the cut: edges move
  // by up to 1.7 px here. A wrong join would lose, split or shift lines.
  for (std::size_t i = 0; i < whole->size(); ++i) {
    EXPECT_NEAR((*banded)[i].x0, (*whole)[i].x0, 3.0f) << i;
    EXPECT_NEAR((*banded)[i].y0, (*whole)[i].y0, 3.0f) << i;
    EXPECT_NEAR((*banded)[i].x1, (*whole)[i].x1, 3.0f) << i;
    EXPECT_NEAR((*banded)[i].y1, (*whole)[i].y1, 3.0f) << i;
  }
  ASSERT_EQ(banded_lines->size(), whole_lines->size());
  for (std::size_t i = 0; i < whole_lines->size(); ++i) EXPECT_EQ((*banded_lines)[i].text, (*whole_lines)[i].text);
}

TEST_F(RealPipeline, BoxesRecognisedSideBySideReadWhatSingleRunsReadInOrder) {
  // Every rendered fixture stacked on one white screen: boxes of many widths,
  // recognised by three threads and compared with runs one after another.
  std::vector<ocr::image::RgbImage> tiles;
  for (const char* name : {"hello_world_cn.png", "en_two_lines.png", "en_small_line.png",
                           "en_green_line.png", "en_on_blue.png", "zh_line.png",
                           "zh_two_lines.png", "hello_world_cn.png"}) {
    auto bytes = ocr::files::read_whole_file(paths::fixture(name));
    ASSERT_TRUE(bytes) << name;
    auto tile = ocr::image::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(tile) << name;
    tiles.push_back(std::move(*tile));
  }
  std::uint32_t w = 0, h = 0;
  for (const auto& tile : tiles) {
    w = std::max(w, tile.width + 20);
    h += tile.height + 10;
  }
  ocr::image::RgbImage screen{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 255)};
  std::uint32_t y0 = 0;
  for (const auto& tile : tiles) {
    for (std::uint32_t y = 0; y < tile.height; ++y) {
      std::copy_n(tile.at(0, y), tile.width * 3, &screen.pixels[(std::size_t(y0 + y) * w + 10) * 3]);
    }
    y0 += tile.height + 10;
  }
  auto pipeline = build_pipeline(v4_models());
  ASSERT_TRUE(pipeline) << pipeline.error().text();
  auto boxes = detect_text_boxes(screen, **pipeline);
  ASSERT_TRUE(boxes) << boxes.error().text();
  (*pipeline)->rec_workers = 3;
  auto together = recognize_boxes(screen, *boxes, **pipeline);
  ASSERT_TRUE(together) << together.error().text();
  ASSERT_EQ(together->size(), boxes->size());
  std::size_t read = 0;
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    auto single = recognize_box(screen, (*boxes)[i], **pipeline);
    ASSERT_TRUE(single) << single.error().text();
    EXPECT_EQ((*together)[i], *single) << "box " << i;
    read += single->empty() ? 0 : 1;
  }
  EXPECT_GT(read, boxes->size() / 2);
}

TEST_F(RealPipeline, DebugSwitchWritesBoxesAndTexts) {
  env.set("OCR_ONNX_DEBUG", "");  // set but empty still counts
  ::testing::internal::CaptureStderr();
  auto lines = get_or_build_pipeline(fixture_png(), v4_models());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lines) << lines.error().text();
  EXPECT_NE(err.find("[det] 框数="), std::string::npos) << err;
  EXPECT_NE(err.find(" 原图=275x116\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[det] #0 x="), std::string::npos) << err;
  EXPECT_NE(err.find("[rec] x="), std::string::npos) << err;
  EXPECT_NE(err.find(" text=\"Hello"), std::string::npos) << err;
}

TEST_F(RealPipeline, ModelsDownloadedThroughTheStoreRunThePipeline) {
  // A test manifest of the v4 files served from loopback, with their real
  // sizes and digests; the production manifest is not touched.
  test_support::LoopbackHttpServer server;
  test_support::TempDir cache;
  const auto models = v4_models();
  std::vector<ocr::models::ModelManifestEntry> manifest;
  const std::pair<std::filesystem::path, ocr::models::ModelKind> files[] = {
      {models.det, ocr::models::ModelKind::Det},
      {models.rec, ocr::models::ModelKind::Rec},
      {models.dict, ocr::models::ModelKind::Dict}};
  for (const auto& [path, kind] : files) {
    const std::string name = path.filename().string();
    auto bytes = ocr::files::read_whole_file(path);
    ASSERT_TRUE(bytes);
    server.route("/v4/" + name, {test_support::LoopbackHttpServer::Reply{200, *bytes}});
    manifest.push_back(
        {name, "v4/" + name, name, *ocr::models::sha256_file_hex(path, name), bytes->size(), kind});
  }
  ocr::models::DownloadSource source{server.base_url(), [](std::chrono::milliseconds) {}};
  ocr::OcrModelPaths got;
  int reports = 0;
  for (unsigned i = 0; i < manifest.size(); ++i) {
    auto path = ocr::models::ensure_model_file(
        manifest[i], cache.path(), i, [&](ocr::models::ModelProgress) { ++reports; }, source);
    ASSERT_TRUE(path) << path.error().text();
    (manifest[i].kind == ocr::models::ModelKind::Det   ? got.det
     : manifest[i].kind == ocr::models::ModelKind::Rec ? got.rec
                                                      : got.dict) = *path;
  }
  EXPECT_GT(reports, 3);
  auto lines = get_or_build_pipeline(fixture_png(), got);
  ASSERT_TRUE(lines) << lines.error().text();
  expect_fixture_text(*lines);
}

TEST_F(RealPipeline, BuildFailuresNameTheirStage) {
  test_support::TempDir dir;
  const auto library = paths::runtime_library();
  // Runtime path naming a folder.
  env.set("ORT_DYLIB_PATH", dir.path().string());
  auto folder = get_or_build_pipeline(fixture_png(), v4_models());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            "ocr-runtime: ORT_DYLIB_PATH 指向的文件不存在:" + dir.path().string());
  env.set("ORT_DYLIB_PATH", library.string());

  auto models = v4_models();
  models.det = dir / "missing.onnx";
  auto session = get_or_build_pipeline(fixture_png(), models);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().code(), "session_failed");
  EXPECT_EQ(session.error().stage, "det:" + (dir / "missing.onnx").string());
  EXPECT_EQ(session.error().message,
            "File at `" + (dir / "missing.onnx").string() + "` does not exist");

  // A dictionary that does not fit the model fails at the first box.
  test_support::write_file(dir / "small.txt", "a\nb\nc\n");
  models = v4_models();
  models.dict = dir / "small.txt";
  auto mismatch = get_or_build_pipeline(fixture_png(), models);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "ocr-dict: 字典 3 行(含 blank/空格)+2 与模型类别数 6625 不符");
}

// Runs the named test again in a new process of this program, where no
// runtime library has been loaded yet; answers its exit status.
int run_in_fresh_process(const std::string& test) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command =
      fmt::format("TARVIO_OCR_FRESH_PROCESS=1 '{}' --gtest_filter='{}' >&2", exe.string(), test);
  return std::system(command.c_str());
}

TEST(RuntimeLoading, LoadFailureNamesThePathAndALaterBuildTriesAgain) {
  if (std::getenv("TARVIO_OCR_FRESH_PROCESS") == nullptr) {
    EXPECT_EQ(
        run_in_fresh_process("RuntimeLoading.LoadFailureNamesThePathAndALaterBuildTriesAgain"), 0);
    return;
  }
  const std::string missing = paths::missing_runtime_or_models();
  ASSERT_TRUE(missing.empty()) << missing;
  test_support::EnvGuard env;
  test_support::TempDir dir;
  const auto library = paths::runtime_library();
  test_support::write_file(dir / "not-a-library.so", "text");
  env.set("ORT_DYLIB_PATH", (dir / "not-a-library.so").string());
  auto failed = ensure_runtime();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "runtime_failed");
  EXPECT_TRUE(failed.error().message.starts_with(
      "ORT_DYLIB_PATH=" + (dir / "not-a-library.so").string() + " 加载失败:"))
      << failed.error().message;
  env.set("ORT_DYLIB_PATH", library.string());
  auto loaded = ensure_runtime();
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ((*loaded)->version(), "1.31.1");
}

}  // namespace
}  // namespace tarvio::ocr::onnx
