// SPDX-License-Identifier: MIT
#include "ocr/ocr_worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <future>

#include "core/e2e_report.hpp"
#include "ocr_job_fakes.hpp"
#include "test_support/process_log.hpp"

namespace tarvio::ocr {
namespace {

using test_support::ocr::FakeOcrServices;
using test_support::ocr::line;
using test_support::ocr::white_png_data_url;

// Worker tests run the job on its own thread: the real clock, and services
// that outlive the late job (held by shared_ptr in the closures).
struct OcrWorker : ::testing::Test {
  // The log drops lines written before it starts.
  void SetUp() override { process_log::folder(); }
  std::shared_ptr<FakeOcrServices> fake = std::make_shared<FakeOcrServices>();
  OcrJobDeps deps() {
    auto d = fake->deps();
    d.now = [] { return OcrJobDeps::Clock::now(); };
    auto keep = fake;
    auto engine = d.system_engine;
    d.system_engine = [keep, engine](std::span<const std::uint8_t> png) { return engine(png); };
    return d;
  }
};

TEST_F(OcrWorker, TheJobRunsOnAThreadNamedOcrWorker) {
  fake->broken = true;
  std::string name;
  fake->during_system = [&name] {
    char buffer[16] = {0};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  };
  fake->system_answer = SystemOcrOutput{"abc", {line("abc")}};
  EXPECT_EQ(snip_ocr_text(white_png_data_url(), deps()).text, "abc");
  EXPECT_EQ(name, "ocr-worker");
  // An answer given in time is on the clipboard by the time it is given.
  EXPECT_EQ(fake->clipboard, std::vector<std::string>{"abc"});
}

TEST_F(OcrWorker, AJobPastTheDeadlineAnswersTheTimeOutAndItsLateTextIsDroppedNotCopied) {
  fake->broken = true;
  fake->system_answer = SystemOcrOutput{"late text", {line("late text")}};
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  fake->during_system = [released] { released.wait(); };
  auto d = deps();
  const OcrResult answer = snip_ocr_text(white_png_data_url(), d, std::chrono::milliseconds(100));
  EXPECT_EQ(answer, timeout_result());
  EXPECT_EQ(to_json(answer).dump(), R"({"found":false,"text":"ocr-timeout","lines":[],"engine":"none"})");
  ASSERT_EQ(fake->reports.size(), 1u);
  const auto& report = fake->reports[0];
  EXPECT_EQ(report.at("event"), "ocr-timeout");
  EXPECT_EQ(report.at("stage"), "overall");
  EXPECT_GE(report.at("elapsedMs").get<std::uint64_t>(), 100u);
  // The report line lists its keys in byte order.
  const std::string written = core::e2e_report::report_line(report, std::chrono::system_clock::time_point{});
  EXPECT_LT(written.find("\"elapsedMs\""), written.find("\"event\""));
  EXPECT_LT(written.find("\"event\""), written.find("\"stage\""));
  EXPECT_NE(process_log::wait_for("ocr timeout").find("limit_secs=0"), std::string::npos);

  // The job goes on after the answer; what it finds is logged and dropped,
  // and whatever the user copied since stays on the clipboard.
  release->set_value();
  const std::string log = process_log::wait_for("ocr: late result dropped");
  EXPECT_NE(log.find("ocr: late result dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("engine=system"), std::string::npos) << log;
  std::lock_guard lock(fake->mutex);
  EXPECT_TRUE(fake->clipboard.empty());
}

TEST_F(OcrWorker, AWorkerThatEndsWithoutAResultAnswersAtOnce) {
  fake->broken = true;
  fake->during_system = [] { throw std::runtime_error("engine crashed"); };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(snip_ocr_text(white_png_data_url(), deps()), timeout_result());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const std::string log = process_log::wait_for("ocr worker thread panicked before returning");
  EXPECT_NE(log.find("ocr worker thread panicked before returning"), std::string::npos);
  EXPECT_EQ(fake->reports.at(0).at("event"), "ocr-timeout");
}

TEST(OcrResultJson, KeysInOrderAndCoordinatesAsShortestFloats) {
  const float nan = std::nanf("");
  const OcrResult result{true, "a b", {{"a b", {{"a", 12.0f, 3.25f, 0.1f, nan}, {"b", INFINITY, -0.0f, 1e-7f, 3e38f}}}}, "system"};
  EXPECT_EQ(to_json(result).dump(),
            R"({"found":true,"text":"a b","lines":[{"text":"a b","words":[)"
            R"({"text":"a","x":12.0,"y":3.25,"w":0.1,"h":null},)"
            R"({"text":"b","x":null,"y":-0.0,"w":1e-07,"h":3e+38}]}],"engine":"system"})");
}

}  // namespace
}  // namespace tarvio::ocr
