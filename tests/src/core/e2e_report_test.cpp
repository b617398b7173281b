// SPDX-License-Identifier: MIT
#include "core/e2e_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "velmora/logging.hpp"
#include "velmora/logging_format.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using nlohmann::json;
using tarvio::core::e2e_report::format_at;
using tarvio::core::e2e_report::report_line;

// Checks how a report entry becomes one line of JSON and when that line reaches a file. The first
// two tests pass a fixed instant to format_at and report_line, so the expected text is exact. The
// others go through append, which takes its target from the E2E_REPORT environment variable and
// stamps entries with the current time, so they read the file back and compare what does not
// depend on the clock. The environment, and the log in the last test, are process-wide state, so
// those must be set before the append they are meant to affect.
const system_clock::time_point kWhen = sys_days{2025y / 1 / 2} + 3h + 4min + 5s;

// A final line without a newline is returned like any other, so callers that care about the last
// newline must check the raw text themselves.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fraction has zero, three, six or nine digits, whichever is the shortest that loses nothing.
// 123456700ns needs seven digits and so gets nine, ending in 700, while 1ms stays at three as
// .001.
TEST(E2eReport, AtIsRfc3339UtcWithShortestExactFraction) {
  const std::pair<nanoseconds, const char*> cases[] = {
      {0ns, "2025-01-02T03:04:05+00:00"},
      {123ms, "2025-01-02T03:04:05.123+00:00"},
      {1ms, "2025-01-02T03:04:05.001+00:00"},
      {123456us, "2025-01-02T03:04:05.123456+00:00"},
      {1us, "2025-01-02T03:04:05.000001+00:00"},
      {123456700ns, "2025-01-02T03:04:05.123456700+00:00"},
      {1ns, "2025-01-02T03:04:05.000000001+00:00"},
  };
  for (const auto& [fraction, text] : cases) {
    // The cast is needed because the clock's own tick may be coarser than a nanosecond. The 1ns
    // row holds only where the tick is that fine.
    EXPECT_EQ(format_at(kWhen + duration_cast<system_clock::duration>(fraction)), text);
  }
}

// Bytes, not letters, set the order: B (0x42) comes before a (0x61), and é comes last because its
// UTF-8 form starts with 0xC3. Nested objects are sorted the same way. A payload that has its own
// "at" keeps it, and one that is not an object (null, text, array) is dropped, leaving just the
// time. A line break in a value stays escaped, so an entry cannot spread over two lines.
TEST(E2eReport, MembersSortedByBytesAndPayloadWins) {
  const std::pair<json, std::string> cases[] = {
      {{{"event", "x"}, {"at", "y"}}, R"({"at":"y","event":"x"})"},
      {{{"zeta", 1}, {"alpha", 2}, {"event", "x"}},
       R"({"alpha":2,"at":"2025-01-02T03:04:05+00:00","event":"x","zeta":1})"},
      {nullptr, R"({"at":"2025-01-02T03:04:05+00:00"})"},
      {"text", R"({"at":"2025-01-02T03:04:05+00:00"})"},
      {json::array({1, 2}), R"({"at":"2025-01-02T03:04:05+00:00"})"},
      {{{"é", 1}, {"a", 2}, {"B", 3}, {"nested", {{"z", 1}, {"A", {{"y", 0}, {"b", 0}}}}}},
       R"({"B":3,"a":2,"at":"2025-01-02T03:04:05+00:00","nested":{"A":{"b":0,"y":0},"z":1},"é":1})"},
      {{{"text", "line\nbreak"}}, R"({"at":"2025-01-02T03:04:05+00:00","text":"line\nbreak"})"},
  };
  for (const auto& [payload, line] : cases) EXPECT_EQ(report_line(payload, kWhen), line);
}

TEST(E2eReport, AppendsOnlyWhenReportPathIsSet) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  const auto report = dir / "report.jsonl";
  test_support::write_file(report, "{\"earlier\":true}\n");

  // An unset path and an empty one both mean no report. E2E is set alongside the empty path to
  // show that it does not switch reporting on by itself.
  env.unset("E2E_REPORT");
  tarvio::core::e2e_report::append({{"event", "unset"}});
  env.set("E2E", "1");
  env.set("E2E_REPORT", "");
  tarvio::core::e2e_report::append({{"event", "empty"}});
  EXPECT_EQ(test_support::read_file(report), "{\"earlier\":true}\n");

  // With E2E gone, the path alone is enough. The earlier line must survive, since entries are
  // added to the end of an existing file.
  env.unset("E2E");
  env.set("E2E_REPORT", report.string());
  tarvio::core::e2e_report::append({{"event", "main-ready"}});
  tarvio::core::e2e_report::append(json{{"event", "ready"}, {"at", "fixed"}});
  const auto lines = lines_of(test_support::read_file(report));
  // Fatal on a mismatch, because the checks below index three lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
  const auto first = json::parse(lines[1]);
  EXPECT_EQ(first["event"], "main-ready");
  // The time comes from the real clock here, so just its UTC suffix can be pinned.
  EXPECT_TRUE(first["at"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(lines[2], R"({"at":"fixed","event":"ready"})");
}

// Threads that append to one file at once must neither mix their bytes nor lose an entry.
TEST(E2eReport, ConcurrentAppendsGiveWholeLines) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  const auto report = dir / "report.jsonl";
  env.set("E2E_REPORT", report.string());
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  const std::string padding(3000, 'p');  // long lines make torn writes likelier
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The padding is
    // shared by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kEach; ++i) {
        // Numbers do not overlap between threads: thread 3 at step 10 writes 3 * 250 + 10 = 760.
        tarvio::core::e2e_report::append({{"event", "x"}, {"id", t * kEach + i}, {"pad", padding}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const auto text = test_support::read_file(report);
  // Checked on the raw text, because splitting into lines would hide a missing final newline.
  ASSERT_EQ(text.back(), '\n');
  std::set<int> ids;
  for (const auto& line : lines_of(text)) {
    // With exceptions turned off, a torn line gives a discarded value, so the failure can show the
    // start of that line.
    const auto value = json::parse(line, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << line.substr(0, 80);
    ids.insert(value["id"].get<int>());
  }
  // 8 * 250 = 2000 distinct numbers means that no entry was lost.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Initialises the process-wide log; ctest runs each case in its own process.
TEST(E2eReport, FailedAppendLogsOneErrorPerCall) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  velmora::logging::init(dir / "logs", "tarvio_app_lib=info,frontend=info");
  // The parent directory does not exist, so opening the report fails with the system's "No such
  // file or directory".
  env.set("E2E_REPORT", (dir / "missing/report.jsonl").string());
  tarvio::core::e2e_report::append({{"event", "lost"}});
  tarvio::core::e2e_report::append({{"event", "lost"}});
  // Logged last, so that its arrival in the file is taken as the sign that the earlier entries are
  // there too.
  velmora::logging::info("tarvio_app_lib", "sentinel");

  const auto log = dir / "logs" / velmora::logging::daily_file_name(floor<days>(system_clock::now()));
  std::string text;
  // The log is polled rather than read once, as the text may reach the file some time after the
  // call. After ten seconds the loop gives up and the count below fails with whatever was read.
  for (auto deadline = steady_clock::now() + 10s; steady_clock::now() < deadline;) {
    text = test_support::read_file(log);
    if (text.find("sentinel") != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  const std::string expected =
      "ERROR tarvio_app_lib::e2e_report: e2e report append failed err=No such file or directory\n";
  std::size_t count = 0;
  // Two equal failures must give two lines, so repeats are counted. The search resumes one
  // character past the last match, which is enough to avoid finding it again.
  for (auto at = text.find(expected); at != std::string::npos; at = text.find(expected, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << text;
  // A failed append must not create the missing directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
