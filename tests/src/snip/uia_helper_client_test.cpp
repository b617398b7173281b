// SPDX-License-Identifier: MIT
#include "snip/uia_helper_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "velmora/logging.hpp"
#include "test_support/process_log.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::snip {
namespace {

using namespace std::chrono_literals;
using test_support::read_file;

// Runs UiaHelperClient against shell scripts that play the helper process, and checks parse_wire
// on single lines. FakeHelper writes a script into its temp folder and builds settings that point
// at it; the client starts the script, sends it a request line for a window and reads answer lines
// up to END. The script leaves a trail in the files spawns and requests, so a test can tell from
// outside whether an answer came from the cache, the running process or a new one.
constexpr platform::WindowHandle kWindow = 4242;

// Scripted stand-ins for tarvio_uia_helper: each start appends a line to
// "spawns", each request is appended to "requests"; the body decides the
// rest ($n is the number of this start).
struct FakeHelper {
  // Tests declare the FakeHelper before its client, so the client is destroyed first, while this
  // folder object still exists.
  test_support::TempDir dir;

  std::string script(const std::string& body) {
    const auto path = dir / "helper.sh";
    // The start is recorded before the body runs, so n counts it too: 1 in the first process, 2 in
    // its replacement.
    test_support::write_file(path, "#!/bin/sh\nD='" + dir.path().string() +
                                       "'\necho start >> \"$D/spawns\"\nn=$(wc -l < \"$D/spawns\")\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  UiaHelperSettings settings(const std::string& body) {
    UiaHelperSettings s;
    s.program = script(body);
    // The query point picks the window: x = 0 gives 4242, x = 1 gives 4243, a negative x gives
    // none, and y plays no part.
    s.window_at = [](std::int64_t x, std::int64_t) -> std::optional<platform::WindowHandle> {
      if (x < 0) return std::nullopt;
      return kWindow + static_cast<platform::WindowHandle>(x);
    };
    // Short because some tests wait it out in full; those whose script needs longer raise it.
    s.answer_limit = 400ms;
    return s;
  }
  std::string text(const char* name) {
    return std::filesystem::exists(dir / name) ? read_file(dir / name) : std::string();
  }
};

// Answers every request with the given lines and "END".
std::string answering(const std::string& lines) {
  // The argument holds shell commands, not answer text, so a body can branch on $line. The request
  // is logged before END goes out, so its entry is in the file once a query has its answer.
  return "echo READY\nwhile read line; do\n  echo \"$line\" >> \"$D/requests\"\n" + lines + "  echo END\ndone\n";
}

TEST(UiaHelperClient, AnswersAreParsedCachedPerWindowAndClearedOnRequest) {
  FakeHelper helper;
  const std::string long_label(130, 'L');
  UiaHelperClient client(helper.settings(answering(
      "  echo '{\"x\":10.5,\"y\":-2.5,\"w\":30.4,\"h\":20.5,\"t\":\"ControlType.Button\"}'\n"
      "  echo '[1,2,3,4,\"ControlType.Edit\"]'\n"
      "  echo '  [1,2,3,4]  '\n"
      "  echo '{\"x\":1,\"y\":1,\"w\":0,\"h\":5,\"t\":\"zero\"}'\n"
      "  echo '{\"x\":1,\"y\":1,\"w\":40000,\"h\":5,\"t\":\"wide\"}'\n"
      "  echo '{\"x\":1,\"y\":1,\"w\":5,\"h\":32768.4,\"t\":7}'\n"
      "  echo '{\"x\":1,\"y\":1,\"w\":5,\"t\":\"no h\"}'\n"
      "  echo 'not json'\n"
      "  echo '{\"x\":1,\"y\":1,\"w\":5,\"h\":32768.4,\"t\":\"" + long_label + "\"}'\n")));
  // Four of the nine lines survive. Halves round away from zero: 10.5 becomes 11 and -2.5 becomes
  // -3. A height of 32768.4 passes as 32768, while sizes 0 and 40000 fail. A numeric label or a
  // missing h drops the line, and the label of 130 characters is cut to 120.
  const std::vector<AutomationElement> expected = {{"ControlType.Button", 11, -3, 30, 21},
                                                   {"ControlType.Edit", 1, 2, 3, 4},
                                                   {"", 1, 2, 3, 4},
                                                   {std::string(120, 'L'), 1, 1, 5, 32768}};
  EXPECT_EQ(client.query(0, 9), expected);
  EXPECT_EQ(client.query(0, 50), expected) << "the same window again: from the cache";
  EXPECT_EQ(helper.text("requests"), "dump,4242\n");
  EXPECT_EQ(client.query(1, 0), expected);
  client.clear_cache();
  EXPECT_EQ(client.query(0, 0), expected);
  EXPECT_EQ(helper.text("requests"), "dump,4242\ndump,4243\ndump,4242\n");
  EXPECT_EQ(client.query(-1, 0), std::unexpected("no-element")) << "no window under the point";
  EXPECT_EQ(helper.text("spawns"), "start\n");
  client.restart();
  EXPECT_TRUE(client.running());
  // Querying before reading spawns matters: an answer proves that the new script has got past
  // recording its start.
  EXPECT_EQ(client.query(2, 0), expected);
  EXPECT_EQ(helper.text("spawns"), "start\nstart\n");
  client.shutdown();
  EXPECT_FALSE(client.running());
}

TEST(UiaHelperClient, NullOrNothingUsableIsNoElementAndKeepsTheHelper) {
  FakeHelper helper;
  // Window 4242 gets null followed by a usable element, and null still decides; the other window
  // gets a zero width, which leaves nothing. Neither counts as a failure of the process.
  UiaHelperClient client(helper.settings(
      answering("  if [ \"$line\" = dump,4242 ]; then echo null; echo '[1,2,3,4]'; else echo '[1,2,0,4]'; fi\n")));
  EXPECT_EQ(client.query(0, 0), std::unexpected("no-element"));
  EXPECT_EQ(client.query(1, 0), std::unexpected("no-element"));
  EXPECT_TRUE(client.running());
  EXPECT_EQ(helper.text("spawns"), "start\n");
}

TEST(UiaHelperClient, ASilentHelperTimesOutAndTheNextQueryStartsAnother) {
  FakeHelper helper;
  UiaHelperClient client(helper.settings(
      "if [ \"$n\" = 1 ]; then echo READY; while read line; do :; done; fi\n" + answering("  echo '[1,2,3,4]'\n")));
  EXPECT_EQ(client.query(0, 0), std::unexpected("timeout"));
  EXPECT_FALSE(client.running());
  // The timeout was not cached: the same window is asked again, and this query itself starts the
  // second process.
  EXPECT_EQ(client.query(0, 0), (std::vector<AutomationElement>{{"", 1, 2, 3, 4}}));
  EXPECT_EQ(helper.text("spawns"), "start\nstart\n");
}

TEST(UiaHelperClient, ANullLineDoesNotLiftTheDeadline) {
  FakeHelper helper;
  // null arrives but END does not, so the answer stays incomplete until the limit runs out.
  UiaHelperClient client(helper.settings("echo READY\nread line\necho null\nwhile read line; do :; done\n"));
  EXPECT_EQ(client.query(0, 0), std::unexpected("timeout"));
  EXPECT_FALSE(client.running());
}

TEST(UiaHelperClient, BrokenOrOversizedOutputFailsTheQueryAndStopsTheHelper) {
  // In the first two cases a usable element comes before the fault; the query drops it rather than
  // return a partial list.
  const std::pair<const char*, std::string> cases[] = {
      {"output ends", "echo READY\nread line\necho '[1,2,3,4]'\nexit 0\n"},
      {"not UTF-8", "echo READY\nread line\nprintf '[1,2,3,4]\\n\\377\\nEND\\n'\nwhile read line; do :; done\n"},
      // 170,000 lines of 101 bytes: just over 16 MiB.
      {"over 16 MiB",
       "echo READY\nread line\nyes '" + std::string(101, 'a') +
           "' | head -n 170000\necho END\nwhile read line; do :; done\n"},
  };
  for (const auto& [what, body] : cases) {
    FakeHelper helper;
    auto settings = helper.settings(body);
    // Far more time than the scripts need, so the error comes from the output and not from the
    // deadline.
    settings.answer_limit = 10s;
    UiaHelperClient client(settings);
    EXPECT_EQ(client.query(0, 0), std::unexpected("query-failed")) << what;
    EXPECT_FALSE(client.running()) << what;
  }
}

TEST(UiaHelperClient, ALateReadyIsReadAsAnAnswerLineThatDoesNotParse) {
  FakeHelper helper;
  auto settings = helper.settings("sleep 0.5\n" + answering("  echo '[1,2,3,4]'\n"));
  // Shorter than the script's sleep of 0.5 s, so the client sends its request before READY is
  // printed, and READY then arrives ahead of the answer.
  settings.ready_wait = 100ms;
  settings.answer_limit = 5s;
  UiaHelperClient client(settings);
  EXPECT_EQ(client.query(0, 0), (std::vector<AutomationElement>{{"", 1, 2, 3, 4}}));
  // A second window shows that the late line did not shift later answers against their requests.
  EXPECT_EQ(client.query(1, 0), (std::vector<AutomationElement>{{"", 1, 2, 3, 4}}));
}

TEST(UiaHelperClient, AFailedWriteRebuildsTheHelperOnce) {
  process_log::folder();
  FakeHelper helper;
  // The first start closes its input before printing READY, so a client that has seen READY writes
  // to a pipe nobody reads. The second start answers normally.
  UiaHelperClient client(
      helper.settings("if [ \"$n\" = 1 ]; then exec 0<&-; echo READY; exit 0; fi\n" + answering("  echo '[1,2,3,4]'\n")));
  EXPECT_EQ(client.query(0, 0), (std::vector<AutomationElement>{{"", 1, 2, 3, 4}}));
  EXPECT_EQ(helper.text("spawns"), "start\nstart\n");
  EXPECT_NE(process_log::wait_for("element helper input write failed, rebuilding helper").find("rebuilding helper"),
            std::string::npos);

  FakeHelper closed;
  // Here each start closes its input, so the rebuilt process fails as well and the client gives up
  // instead of looping.
  UiaHelperClient broken(closed.settings("exec 0<&-\necho READY\nexit 0\n"));
  EXPECT_EQ(broken.query(0, 0), std::unexpected("query-failed"));
  EXPECT_FALSE(broken.running());
  EXPECT_NE(process_log::wait_for("element helper input write failed after rebuild").find("after rebuild"), std::string::npos);
}

TEST(UiaHelperClient, AHelperThatCannotStartIsReportedOnceAndNeverTriedAgain) {
  process_log::folder();
  test_support::TempDir dir;
  UiaHelperSettings settings;
  settings.program = (dir / "no-such-helper").string();
  settings.window_at = [](std::int64_t, std::int64_t) { return std::optional<platform::WindowHandle>(kWindow); };
  UiaHelperClient client(settings);
  EXPECT_EQ(client.query(0, 0), std::unexpected("unavailable"));
  client.restart();
  EXPECT_EQ(client.query(0, 0), std::unexpected("unavailable"));
  EXPECT_FALSE(client.running());
  // Waiting for this later line ensures that the earlier reports are in the log before they are
  // counted.
  velmora::logging::info("tarvio_app_lib", "spawn check done");
  const auto log = process_log::wait_for("spawn check done");
  std::size_t reports = 0;
  for (auto at = log.find(settings.program); at != std::string::npos; at = log.find(settings.program, at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u);
  EXPECT_NE(log.find("element helper spawn failed"), std::string::npos);
}

TEST(UiaHelperWire, ObjectAndArrayForms) {
  // Size limits apply after rounding: 0.5 becomes 1 and passes, 0.4 becomes 0 and fails, 32768.5
  // becomes 32769 and fails. Positions are clamped instead, 1e300 to INT64_MAX. Arrays need four
  // or five entries; in objects, key order and extra keys do not matter.
  const std::pair<const char*, std::optional<AutomationElement>> cases[] = {
      {R"({"x":1,"y":2,"w":3,"h":4,"t":"T"})", AutomationElement{"T", 1, 2, 3, 4}},
      {R"({"t":"T","h":4,"w":3,"y":2,"x":1,"extra":true})", AutomationElement{"T", 1, 2, 3, 4}},
      {R"({"x":-0.5,"y":0.5,"w":0.5,"h":1,"t":null})", AutomationElement{"", -1, 1, 1, 1}},
      {R"([1,2,3,4,"T"])", AutomationElement{"T", 1, 2, 3, 4}},
      {R"([1e300,2,3,4])", AutomationElement{"", INT64_MAX, 2, 3, 4}},
      {R"([1,2,3])", std::nullopt},
      {R"([1,2,3,4,"T",6])", std::nullopt},
      {R"({"x":"1","y":2,"w":3,"h":4})", std::nullopt},
      {R"({"x":1,"y":2,"w":0.4,"h":4})", std::nullopt},
      {R"({"x":1,"y":2,"w":3,"h":32768.5})", std::nullopt},
      {R"("READY")", std::nullopt},
  };
  for (const auto& [line, element] : cases) EXPECT_EQ(parse_wire(line), element) << line;
}

}  // namespace
}  // namespace tarvio::snip
