// SPDX-License-Identifier: MIT
#include "ocr/ocr_engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ocr_job_fakes.hpp"
#include "test_support/process_log.hpp"

namespace tarvio::ocr {
namespace {

using ocr::models::ModelErrorKind;
using test_support::ocr::FakeOcrServices;
using test_support::ocr::line;
using test_support::ocr::white_png_data_url;

// Runs whole recognition jobs against fake services and checks the answer together with its side
// effects. A job tries the PP-OCRv5 road first: runtime file, model files, then the pipeline. When
// a step fails, the job reports the stage and falls back to the system engine. Some failures also
// set a broken flag that keeps later jobs off the road. The fake holds the inputs, the clock, the
// call counts and the recorded reports, events and clipboard texts, so tests arrange it before the
// job and read it afterwards.
struct OcrJob : ::testing::Test {
  // The log drops lines written before it starts.
  void SetUp() override { process_log::folder(); }
  FakeOcrServices fake;
  // A job and the command's copy of the answer it gives.
  OcrResult run() {
    auto deps = fake.deps();
    // Recognition and copying are separate calls: tests that call recognize_selection directly
    // leave the clipboard out of the job.
    OcrResult result = recognize_selection(white_png_data_url(), fake.clock, deps);
    copy_recognized_text(result, fake.clock, deps);
    return result;
  }
  // Picks the fallback reports out of everything reported, in the order they came.
  std::vector<nlohmann::json> fallbacks() {
    std::vector<nlohmann::json> out;
    for (const auto& r : fake.reports)
      if (r.at("event") == "ocr-fallback") out.push_back(r);
    return out;
  }
};

TEST_F(OcrJob, ThePpocrRoadAnswersTrimmedLinesAndCopiesTheText) {
  fake.env["ORT_DYLIB_PATH"] = fake.runtime_file();
  // The middle line holds only spaces, one of them the ideographic space U+3000. It trims to
  // nothing and is dropped, so three recognised lines give two.
  fake.pipeline_answer = std::vector<OcrLine>{line("Hello "), line(" \u3000 "), line("world")};
  const OcrResult result = run();
  EXPECT_EQ(result.engine, "ppocrv5");
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.text, "Hello\nworld");
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[0].text, "Hello");
  EXPECT_EQ(result.lines[0].words[0].text, "Hello ");  // words stay as recognised
  EXPECT_EQ(fake.clipboard, std::vector<std::string>{"Hello\nworld"});
  // One call for each model file: detection, recognition, classification and dictionary.
  EXPECT_EQ(fake.model_calls, 4);
  EXPECT_EQ(fake.system_calls, 0);
  EXPECT_TRUE(fake.reports.empty());
}

TEST_F(OcrJob, TheModelsComeFromTheJobsManifest) {
  using ocr::models::ModelKind;
  fake.env["ORT_DYLIB_PATH"] = fake.runtime_file();
  fake.pipeline_answer = std::vector<OcrLine>{line("x")};
  auto deps = fake.deps();
  // The entries are deliberately not in the order of the paths checked below, so each file has to
  // be picked by its kind and not by its position.
  deps.manifest = {{"k.txt", "k.txt", "k.txt", "", 1, ModelKind::Dict},
                   {"r.onnx", "r.onnx", "r.onnx", "", 1, ModelKind::Rec},
                   {"d.onnx", "d.onnx", "d.onnx", "", 1, ModelKind::Det},
                   {"c.onnx", "c.onnx", "c.onnx", "", 1, ModelKind::Cls}};
  EXPECT_EQ(recognize_selection(white_png_data_url(), fake.clock, deps).engine, "ppocrv5");
  const auto folder = model_cache_folder(fake.local_data);
  EXPECT_EQ(fake.pipeline_paths.det, folder / "d.onnx");
  EXPECT_EQ(fake.pipeline_paths.rec, folder / "r.onnx");
  EXPECT_EQ(fake.pipeline_paths.cls, folder / "c.onnx");
  EXPECT_EQ(fake.pipeline_paths.dict, folder / "k.txt");
}

// Each failure of the PP-OCRv5 road: its report line, and whether later jobs
// skip the road.
TEST_F(OcrJob, EveryFailureOfThePpocrRoadFallsBackWithItsStage) {
  // One way for the road to fail, with the report it must give. The detail is a function because
  // some texts contain paths that exist only once the case's own fake has been made.
  struct Case {
    const char* name;
    std::function<void(FakeOcrServices&)> arrange;
    const char* stage;
    const char* code;
    std::function<std::string(FakeOcrServices&)> detail;
    bool sets_broken;
  };
  const Case cases[] = {
      {"runtime unset", [](FakeOcrServices&) {}, "runtime", "runtime_failed",
       [](FakeOcrServices&) { return std::string("ORT_DYLIB_PATH 未设置:启动时没找到随包 onnxruntime(libonnxruntime.so.1)"); },
       true},
      {"runtime is a folder", [](FakeOcrServices& f) { f.env["ORT_DYLIB_PATH"] = (f.dir / "runtime").string(); },
       "runtime", "runtime_failed",
       [](FakeOcrServices& f) { return fmt::format("ORT_DYLIB_PATH 指向的文件不存在:{}", (f.dir / "runtime").string()); }, true},
      {"no local data folder",
       [](FakeOcrServices& f) {
         // The runtime file has to be there, or the job would stop at the runtime stage and never
         // reach the failure this case is about.
         f.env["ORT_DYLIB_PATH"] = f.runtime_file();
         f.local_data.clear();
       },
       "model-download", "disk_failed",
       [](FakeOcrServices&) {
         return std::string("模型落盘失败[cache_root]: 无法确定平台数据目录(LOCALAPPDATA / HOME 均未设置)");
       },
       false},
      {"download failed",
       [](FakeOcrServices& f) {
         f.env["ORT_DYLIB_PATH"] = f.runtime_file();
         // A network failure does not set the broken flag: the runtime itself may be fine, and a
         // later job can succeed.
         f.model_error = ocr::models::ModelError{ModelErrorKind::Network, "det.onnx", "GET u 返回 HTTP 404 Not Found"};
       },
       "model-download", "network_failed",
       [](FakeOcrServices&) { return std::string("模型下载失败(网络,已重试 2 次)[det.onnx]: GET u 返回 HTTP 404 Not Found"); },
       false},
      {"session failed",
       [](FakeOcrServices& f) {
         f.env["ORT_DYLIB_PATH"] = f.runtime_file();
         f.pipeline_answer = std::unexpected(ocr::onnx::session_error("det:/m/det.onnx", "bad model"));
       },
       "inference", "session_failed", [](FakeOcrServices&) { return std::string("ocr-session(det:/m/det.onnx): bad model"); },
       false},
      {"pipeline broke down",
       [](FakeOcrServices& f) {
         f.env["ORT_DYLIB_PATH"] = f.runtime_file();
         // An exception thrown inside the pipeline must not escape the job. It is reported as
         // "panic", without the exception's own text, and marks the road broken.
         f.during_pipeline = [] { throw std::runtime_error("no output"); };
       },
       "panic", "panic",
       [](FakeOcrServices& f) { return fmt::format("PP-OCRv5 推理线程 panic(多为 onnxruntime 不可用):{}", f.runtime_file()); }, true},
      {"model store broke down",
       [](FakeOcrServices& f) {
         f.env["ORT_DYLIB_PATH"] = f.runtime_file();
         // The same holds for an exception from the model step, even one that is not a
         // runtime_error.
         f.during_download = [](const auto&, unsigned) { throw std::bad_alloc(); };
       },
       "panic", "panic",
       [](FakeOcrServices& f) { return fmt::format("PP-OCRv5 推理线程 panic(多为 onnxruntime 不可用):{}", f.runtime_file()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own fake, since the broken flag, the reports and the call counts carry
    // over from job to job.
    FakeOcrServices f;
    c.arrange(f);
    f.system_answer = SystemOcrOutput{"from system", {line("from system")}};
    auto deps = f.deps();
    const OcrResult first = recognize_selection(white_png_data_url(), f.clock, deps);
    EXPECT_EQ(first.engine, "system");
    EXPECT_EQ(first.text, "from system");
    ASSERT_EQ(f.reports.size(), 1u);
    // The whole object is compared, so an extra or missing field fails as well.
    EXPECT_EQ(f.reports[0], (nlohmann::json{{"event", "ocr-fallback"}, {"stage", c.stage}, {"code", c.code},
                                            {"detail", c.detail(f)}}));
    EXPECT_EQ(f.broken.load(), c.sets_broken);

    // The next job skips the road only when it was marked broken; right
    // after a network failure it skips the download but not the notice.
    const int models_before = f.model_calls;
    const OcrResult second = recognize_selection(white_png_data_url(), f.clock, deps);
    EXPECT_EQ(second.engine, "system");
    // A broken road is skipped silently, leaving the one report of the first job. Otherwise the
    // second job reports again, which makes two.
    EXPECT_EQ(f.reports.size(), c.sets_broken ? 1u : 2u);
    if (c.sets_broken || std::string(c.code) == "network_failed") {
      // The clock has not moved since the first job, so a network failure is still remembered
      // here.
      EXPECT_EQ(f.model_calls, models_before);
    }
    if (!c.sets_broken) {
      EXPECT_EQ(f.reports.back(), f.reports.front());
    }
  }
}

TEST_F(OcrJob, ASystemEngineFailureIsReportedAndAnswersNothingFound) {
  // Marking the road broken beforehand sends the job straight to the system engine; the tests
  // below use the same shortcut.
  fake.broken = true;
  fake.system_answer = std::unexpected(std::string("ocr-decode: not a PNG"));
  const OcrResult result = run();
  // The engine is still named "system" although it failed. "none" is kept for jobs in which no
  // engine ran.
  EXPECT_EQ(result, (OcrResult{false, "", {}, "system"}));
  EXPECT_EQ(fallbacks(), (std::vector<nlohmann::json>{
                             {{"event", "ocr-fallback"}, {"stage", "engine"}, {"code", "system_failed"}, {"detail", "ocr-decode: not a PNG"}}}));
  EXPECT_TRUE(fake.clipboard.empty());
}

TEST_F(OcrJob, SettlingTrimsTheTextAndCopiesOnlyFoundText) {
  fake.broken = true;
  // The no-break space U+00A0 counts as white space too, so it is trimmed along with the tab and
  // the newline.
  fake.system_answer = SystemOcrOutput{"  \tabc\u00a0\n", {line("abc")}};
  EXPECT_EQ(run(), (OcrResult{true, "abc", {line("abc")}, "system"}));
  EXPECT_EQ(fake.clipboard, std::vector<std::string>{"abc"});

  fake.system_answer = SystemOcrOutput{" \n ", {line(" ")}};
  // Text of white space alone counts as not found, and the blank line is removed from the answer
  // as well.
  EXPECT_EQ(run(), (OcrResult{false, "", {}, "system"}));
  // The one entry is from the first run; an empty answer must not overwrite what the user has on
  // the clipboard.
  EXPECT_EQ(fake.clipboard.size(), 1u);
  const std::string log = process_log::wait_for("ocr: recognize finished");
  EXPECT_NE(log.find("found=false"), std::string::npos) << log;
}

TEST_F(OcrJob, AClipboardFailureIsLoggedAndLeavesTheAnswer) {
  fake.broken = true;
  fake.clipboard_error = "clipboard held by another program";
  fake.system_answer = SystemOcrOutput{"abc", {line("abc")}};
  // The answer is already complete when the copy fails, so the text stays found.
  EXPECT_TRUE(run().found);
  EXPECT_NE(process_log::wait_for("clipboard held by another program").find("ocr: clipboard copy failed"),
            std::string::npos);
}

// Offline, a failed download is not tried again for ten minutes: the job
// falls back at once with the same notice. Another kind of failure, or
// changed settings, try the download again.
TEST_F(OcrJob, ANetworkFailureIsRememberedForTenMinutes) {
  using namespace std::chrono_literals;
  // One step taken between two failing jobs, and whether the second job should ask for the models
  // again.
  struct Case {
    const char* name;
    ModelErrorKind kind;
    std::function<void(FakeOcrServices&)> between;
    bool downloads_again;
  };
  // The ten minutes end exactly on time: 1 ms before, the failure still holds, and at 10 minutes
  // the download is tried again.
  const Case cases[] = {
      {"a moment later", ModelErrorKind::Network, [](FakeOcrServices& f) { f.clock += 1s; }, false},
      {"just under ten minutes", ModelErrorKind::Network, [](FakeOcrServices& f) { f.clock += 10min - 1ms; }, false},
      {"ten minutes later", ModelErrorKind::Network, [](FakeOcrServices& f) { f.clock += 10min; }, true},
      {"the settings changed", ModelErrorKind::Network, [](FakeOcrServices& f) { f.settings = R"({"language":"de"})"; },
       true},
      {"a bad file, not the network", ModelErrorKind::Checksum, [](FakeOcrServices& f) { f.clock += 1s; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOcrServices f;
    f.env["ORT_DYLIB_PATH"] = f.runtime_file();
    f.model_error = ocr::models::ModelError{c.kind, "det.onnx", "GET u 失败: could not resolve host"};
    f.system_answer = SystemOcrOutput{"from system", {line("from system")}};
    // Both jobs use the same deps, made before the settings change. A changed setting must
    // therefore be read when the job runs, not when deps is built.
    auto deps = f.deps();
    (void)recognize_selection(white_png_data_url(), f.clock, deps);
    // The first file's failure ends the download, so there is one call and not four.
    ASSERT_EQ(f.model_calls, 1);
    c.between(f);
    const OcrResult second = recognize_selection(white_png_data_url(), f.clock, deps);
    EXPECT_EQ(second.text, "from system");
    EXPECT_EQ(f.model_calls, c.downloads_again ? 2 : 1);
    ASSERT_EQ(f.reports.size(), 2u);
    // The notice is the same whether the download was tried again or the remembered failure was
    // used.
    EXPECT_EQ(f.reports[1], f.reports[0]);
  }
}

TEST_F(OcrJob, ADataUrlOfAnotherTypeRunsNoEngine) {
  auto deps = fake.deps();
  const OcrResult result = recognize_selection("data:image/jpeg;base64,AAAA", fake.clock, deps);
  EXPECT_EQ(result, (OcrResult{false, "", {}, "none"}));
  // Counts cannot be negative, so a sum of zero means that none of the three was called.
  EXPECT_EQ(fake.system_calls + fake.pipeline_calls + fake.model_calls, 0);
  EXPECT_NE(process_log::wait_for("ocr: data url decode failed").find("unsupported data url"), std::string::npos);
}

TEST_F(OcrJob, ModelProgressIsThrottledExceptEachFilesFirstAndLastReport) {
  fake.env["ORT_DYLIB_PATH"] = fake.runtime_file();
  // The fake calls this for each file with the file's index, counted from 0, and the job's own
  // progress callback.
  fake.during_download = [this](const ocr::models::ProgressCallback& progress, unsigned index) {
    if (index > 1) return;  // files 2 and 3 are already present
    for (std::uint64_t done : {0, 10, 20, 100}) {
      progress({fmt::format("f{}", index), done, 100, index, 4});
      // Moving the fake clock after each report puts them at 0, 50, 100 and 150 ms. The second
      // file starts at 200 ms, only 50 ms after the last report sent, yet its first one must pass.
      fake.clock += std::chrono::milliseconds(50);
    }
  };
  run();
  std::vector<std::pair<std::string, std::uint64_t>> sent;
  for (const auto& e : fake.events) {
    // A job that succeeds sends no other kind of event.
    EXPECT_EQ(e.at("event"), "ocr-model-progress");
    sent.emplace_back(e.at("payload").at("file"), e.at("payload").at("downloaded"));
  }
  // 10 comes 50 ms after 0 (dropped); 20 comes 100 ms after (dropped); 100 is
  // the last. The next file's first report always passes.
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::uint64_t>>{{"f0", 0}, {"f0", 100}, {"f1", 0}, {"f1", 100}}));
}

TEST(OcrElapsed, WholeMillisecondsAndNeverNegative) {
  const auto t0 = OcrJobDeps::Clock::time_point{} + std::chrono::seconds(10);
  // Parts of a millisecond are cut off, not rounded: 1999 µs is 1 ms.
  EXPECT_EQ(elapsed_ms(t0, t0 + std::chrono::microseconds(1999)), 1u);
  EXPECT_EQ(elapsed_ms(t0, t0 + std::chrono::seconds(31)), 31000u);
  // An end before the start gives 0, where an unsigned count would otherwise wrap to a huge
  // number.
  EXPECT_EQ(elapsed_ms(t0, t0 - std::chrono::seconds(1)), 0u);
}

TEST(OcrModelCache, TheCacheFolderIsUnderTheLocalDataFolder) {
  // The function only adds a fixed tail to the folder it is given, and the manifest test above
  // expects the model files directly inside the result.
  EXPECT_EQ(model_cache_folder("/home/u/.local/share"), std::filesystem::path("/home/u/.local/share/Tarvio/ocr/ppocrv5"));
}

}  // namespace
}  // namespace tarvio::ocr
