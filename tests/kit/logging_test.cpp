// SPDX-License-Identifier: MIT
#include "velmora/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "velmora/logging_files.hpp"
#include "velmora/logging_format.hpp"
#include "velmora/logging_writer.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace logging = velmora::logging;
using logging::Level;

// Checks the log from its pure parts up to the process-wide set-up: file names and retention,
// filter, line format, bounded queue, writer thread, then init with its terminate hook. The early
// cases pass in fixed days and times, so their results do not depend on the clock; the init case
// has to use the real date. Files are written by another thread, so a test reads them only after
// the writer was destroyed, after wait_written, or by polling for a last line it logged itself.
constexpr sys_days kToday = 2026y / 12 / 13;

// Builds a UTC instant from a day and a time of day; a time of 24h or more would run into the next
// day.
logging::Millis at(sys_days day, milliseconds time) { return logging::Millis{day} + time; }

// Polls a file until it holds `needle`; the writer thread owns the timing.
std::string wait_for_text(const std::filesystem::path& file, std::string_view needle) {
  // The deadline uses the steady clock, so a change of the system time cannot shorten or stretch
  // the wait. On a timeout the last text read is returned without an error, so the caller still
  // has to look for the needle itself.
  const auto deadline = steady_clock::now() + 10s;
  std::string text;
  while (steady_clock::now() < deadline) {
    text = test_support::read_file(file);
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  return text;
}

std::size_t count_lines(std::string_view text) {
  // Counts line ends, so a last line without its newline is not counted.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(LogFiles, DailyFileNameByDay) {
  EXPECT_EQ(logging::daily_file_name(kToday), "app.log.2026-12-13");
  // The year is padded to four digits: year 9 becomes 0009, which keeps names in date order when
  // sorted as text.
  EXPECT_EQ(logging::daily_file_name(sys_days{9y / 1 / 2}), "app.log.0009-01-02");
  // 23:59:59.999 UTC is still the same day; the next millisecond is not.
  auto last = at(kToday, 24h - 1ms);
  // floor<days> drops the time of day: 23:59:59.999 on the 13th gives the 13th, and one
  // millisecond more gives the 14th.
  EXPECT_EQ(logging::daily_file_name(floor<days>(last)), "app.log.2026-12-13");
  EXPECT_EQ(logging::daily_file_name(floor<days>(last + 1ms)), "app.log.2026-12-14");
}

TEST(LogFiles, RetentionDecision) {
  // The limit lies between 14 and 15 days: counted back from 2026-12-13, 11-29 is 14 days old and
  // stays, 11-28 is 15 days old and goes. What precedes the date does not matter, so a backup file
  // or a bare date expires too. Month 13, day 32, year 0, a five-digit year and extra or absent
  // parts are no dates, and such files stay. Days are checked against 31 and not against the
  // month, so 02-31 still counts as a date.
  const std::pair<const char*, bool> cases[] = {
      {"app.log.2026-11-28", true},   {"app.log.2026-11-29", false},
      {"app.log.2026-12-13", false},  {"app.log.2027-01-01", false},
      {"app.log.2026-13-01", false},  {"app.log.2026-00-01", false},
      {"app.log.2026-11-32", false},  {"app.log.0-01-01", false},
      {"app.log.10000-01-01", false}, {"notes.txt", false},
      {"backup.2026-01-01", true},    {"2026-01-01", true},
      {"app.log.2026-11-01-1", false}, {"app.log.2026-11", false},
      {"app.log.x-11-01", false},     {"app.log.2026--01", false},
      {"app.log.2026-02-31", true},   {"app.log.", false},
  };
  for (const auto& [name, expired] : cases) {
    EXPECT_EQ(logging::is_expired(name, kToday), expired) << name;
  }
}

TEST(LogFiles, RemoveExpiredDeletesOnlyOldFiles) {
  test_support::TempDir dir;
  for (auto name : {"app.log.2026-11-28", "app.log.2026-11-29", "app.log.2026-13-01",
                    "notes.txt", "backup.2026-01-01"}) {
    test_support::write_file(dir / name, "x");
  }
  // The directory's name carries a long expired date, which shows that the name alone is not
  // enough: directories are left in place.
  std::filesystem::create_directory(dir / "old.2020-01-01");
  logging::remove_expired_files(dir.path(), kToday);
  EXPECT_FALSE(std::filesystem::exists(dir / "app.log.2026-11-28"));
  EXPECT_FALSE(std::filesystem::exists(dir / "backup.2026-01-01"));
  for (auto kept : {"app.log.2026-11-29", "app.log.2026-13-01", "notes.txt", "old.2020-01-01"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
  }
  // A folder that does not exist must not throw; an exception here would fail the test.
  logging::remove_expired_files(dir / "missing", kToday);  // ignored
}

TEST(LogFilter, SetUpFilterAdmitsOnlyAppAndPagesAtInfoAndAbove) {
  // A directive covers its own target and the paths below it. The match does not work the other
  // way round: "tarvio" is merely the beginning of a directive's name and is rejected. Targets
  // without a directive, the empty one included, are rejected even at Error, so there is no
  // default level.
  const auto filter = logging::Filter::parse("tarvio_app_lib=info,frontend=info");
  const std::tuple<Level, const char*, bool> cases[] = {
      {Level::Info, "tarvio_app_lib::snip", true},
      {Level::Warn, "tarvio_app_lib", true},
      {Level::Error, "tarvio_app_lib::e2e_report", true},
      {Level::Debug, "tarvio_app_lib::snip", false},
      {Level::Trace, "tarvio_app_lib::snip", false},
      {Level::Info, "frontend", true},
      {Level::Debug, "frontend", false},
      {Level::Error, "velmora::sync_engine", false},
      {Level::Info, "velmora::logging", false},
      {Level::Error, "tarvio", false},
      {Level::Error, "", false},
  };
  for (const auto& [level, target, admitted] : cases) {
    EXPECT_EQ(filter.admits(level, target), admitted) << target;
  }
}

TEST(LogFilter, ParsingSkipsMalformedDirectives) {
  // An empty filter text admits nothing, not everything.
  EXPECT_FALSE(logging::Filter::parse("").admits(Level::Error, "a"));
  // One bad directive does not spoil its neighbours: "a" has an unknown level and "b" has none, so
  // both stay silent, while "c" and "d" still work. Spaces around the level and its letter case
  // are ignored, so " DEBUG" is read as Debug.
  const auto odd = logging::Filter::parse("a=bogus, =info, b ,c= DEBUG,d=Warn");
  EXPECT_FALSE(odd.admits(Level::Error, "a"));
  EXPECT_FALSE(odd.admits(Level::Error, "b"));
  EXPECT_TRUE(odd.admits(Level::Debug, "c::x"));
  EXPECT_FALSE(odd.admits(Level::Info, "d"));
  EXPECT_TRUE(odd.admits(Level::Warn, "d"));
}

TEST(LogFormat, TimestampUsesFixedOffsetAndThreeDigitMillis) {
  // The offset is added before the date is split off, so it can change the day: 01:00 with -2h is
  // 23:00 on the 12th. Half hours count as well: 17:30 with +5:30 is 23:00. The 50 ms must print
  // as .050, since .50 would read as half a second.
  const std::tuple<logging::Millis, seconds, const char*> cases[] = {
      {at(kToday, 6h + 3min + 9s + 50ms), 8h, "2026-12-13 14:03:09.050"},
      {at(kToday, 14h + 3min + 9s + 50ms), 0s, "2026-12-13 14:03:09.050"},
      {at(kToday, 1h), -2h, "2026-12-12 23:00:00.000"},
      {at(kToday, 17h + 30min + 999ms), 5h + 30min, "2026-12-13 23:00:00.999"},
  };
  for (const auto& [when, offset, text] : cases) {
    EXPECT_EQ(logging::format_timestamp(when, offset), text);
  }
}

TEST(LogFormat, WholeLine) {
  const auto when = at(kToday, 6h + 3min + 9s + 50ms);
  // 06:03:09.050 UTC prints as 14:03:09.050 with the 8h offset. The two spaces before INFO are the
  // separator and the padding of the level to five characters. Field values are not quoted, so the
  // space in the path stays as it is.
  EXPECT_EQ(logging::format_line(when, 8h, Level::Info, "tarvio_app_lib::snip", "scroll start: ok",
                                 {{"frames", 3}, {"path", "/tmp/a b"}}),
            "2026-12-13 14:03:09.050  INFO tarvio_app_lib::snip: scroll start: ok frames=3 path=/tmp/a b\n");
  // With an empty message the fields follow the target directly, with a single space and no gap
  // where the message would be.
  EXPECT_EQ(logging::format_line(when, 0s, Level::Error, "t", "", {{"err", "x"}}),
            "2026-12-13 06:03:09.050 ERROR t: err=x\n");
  const std::pair<Level, const char*> levels[] = {{Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"},
                                                  {Level::Info, " INFO"},  {Level::Warn, " WARN"},
                                                  {Level::Error, "ERROR"}};
  for (const auto& [level, name] : levels) EXPECT_EQ(logging::padded_level_name(level), name);
}

TEST(LogFormat, ControlCharactersCannotForgeLines) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "a\\nb"},
      {"a\r\n2026-12-13 00:00:00.000 ERROR x: forged", "a\\r\\n2026-12-13 00:00:00.000 ERROR x: forged"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[31m", "esc\\u{1b}[31m"},
      {std::string("nul\0x", 5), "nul\\u{0}x"},
      {"del\x7f", "del\\u{7f}"},
      {"nel\u0085", "nel\\u{85}"},
      {"ls\u2028ps\u2029", "ls\\u{2028}ps\\u{2029}"},
      {"é图😀 \\n stays", "é图😀 \\n stays"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(logging::escape_controls(raw), escaped);
  // Puts a newline into the message and another into a field value; the one left in the result is
  // the line's own end.
  const auto line = logging::format_line(at(kToday, 0ms), 0s, Level::Info, "frontend",
                                         "page\nsays", {{"detail", "x\ny"}});
  EXPECT_EQ(count_lines(line), 1u);
  EXPECT_EQ(line.back(), '\n');
}

TEST(LogQueue, DropsWhenFullAndHandsOverInOrder) {
  // With room for three, the fourth push is refused and the queued lines stay untouched: the
  // newest line is lost, not the oldest, and the producer does not wait.
  logging::LineQueue queue(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.try_push({kToday, std::to_string(i)}));
  EXPECT_FALSE(queue.try_push({kToday, "dropped"}));
  auto taken = queue.take_all();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken.front().text, "0");
  EXPECT_EQ(taken.back().text, "2");
  // take_all empties the queue, so there is room again.
  EXPECT_TRUE(queue.try_push({kToday, "again"}));
  queue.close();
  EXPECT_FALSE(queue.try_push({kToday, "closed"}));
  // Closing refuses new lines but keeps those already queued, so "again" can still be taken. After
  // that a closed queue hands out an empty batch, which lets a consumer recognise the end.
  EXPECT_EQ(queue.take_all().size(), 1u);
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(LogWriter, AppendsToTheFileOfEachLinesUtcDay) {
  test_support::TempDir dir;
  // Existing content has to survive, so that a restart on the same day continues the file.
  test_support::write_file(dir / "app.log.2026-12-13", "earlier run\n");
  {
    auto writer = logging::DailyFileWriter::start(dir.path(), kToday, 16);
    // An assertion that returns on failure, because the lines below dereference the writer.
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    (*writer)->push(kToday, "one\n");
    (*writer)->push(kToday + days{1}, "two\n");
    (*writer)->push(kToday + days{1}, "three\n");
  }  // joins after the queue is written
  EXPECT_EQ(test_support::read_file(dir / "app.log.2026-12-13"), "earlier run\none\n");
  // The file follows the day passed with the line, not the clock, so the change to the 14th
  // happens between two pushes.
  EXPECT_EQ(test_support::read_file(dir / "app.log.2026-12-14"), "two\nthree\n");
  // start does not create the folder; it reports the failure as a result and does not throw.
  EXPECT_FALSE(logging::DailyFileWriter::start(dir / "missing", kToday, 16).has_value());
}

// The program's end waits for its last lines (the writer thread does not
// outlive it): every line pushed before the wait is in the file when it
// returns; with nothing queued it returns at once.
TEST(LogWriter, WaitWrittenReturnsOnceEarlierLinesAreInTheFile) {
  test_support::TempDir dir;
  // The capacity of 4096 is above the 2000 lines pushed below, so none can be dropped for lack of
  // room, however slow the writer is.
  auto writer = logging::DailyFileWriter::start(dir.path(), kToday, 4096);
  ASSERT_TRUE(writer.has_value()) << writer.error().message;
  // With nothing queued even a zero timeout succeeds, so true means that nothing is outstanding,
  // not that something was written.
  EXPECT_TRUE((*writer)->wait_written(0ms)) << "nothing queued yet";
  for (int i = 0; i < 2000; ++i) (*writer)->push(kToday, fmt::format("line {}\n", i));
  ASSERT_TRUE((*writer)->wait_written(10s));
  const auto text = test_support::read_file(dir / "app.log.2026-12-13");
  // The count shows that no line was lost, and the ending shows that the last push was covered by
  // the wait.
  EXPECT_EQ(count_lines(text), 2000u);
  EXPECT_TRUE(text.ends_with("line 1999\n"));
}

unsigned mode_of(const std::filesystem::path& path) {
  // perms::all covers the read, write and execute bits for owner, group and others, so the result
  // compares directly with an octal mode such as 0600.
  return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::all);
}

// The log is the user's own: new daily files are 0600, and a day's file left
// open to others by an older version is closed when it is opened again.
TEST(LogWriter, DailyFilesArePrivate) {
  test_support::TempDir dir;
  test_support::write_file(dir / "app.log.2026-12-13", "earlier run\n");
  // Set explicitly, since the mode of a newly written file depends on the umask of the test run.
  std::filesystem::permissions(dir / "app.log.2026-12-13", std::filesystem::perms(0644));
  {
    auto writer = logging::DailyFileWriter::start(dir.path(), kToday, 16);
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    (*writer)->push(kToday + days{1}, "next day\n");
  }
  // No line was pushed for the 13th, so starting the writer is by itself enough to tighten that
  // day's file. The file of the 14th is created later, on the change of day, and has to be private
  // as well.
  EXPECT_EQ(mode_of(dir / "app.log.2026-12-13"), 0600u);
  EXPECT_EQ(mode_of(dir / "app.log.2026-12-14"), 0600u);
}

// The process-wide log: every case below runs in its own process under ctest.
TEST(LogInit, WritesFilteredEscapedLinesAndCleansOldFiles) {
  test_support::TempDir dir;
  const auto folder = dir / "nested/logs";
  std::filesystem::create_directories(folder);
  // init takes no date, so the file names here are made from the system clock: 30 days back is
  // past the limit, 14 days back is the last day that is kept.
  const auto today = floor<days>(system_clock::now());
  const auto old_name = logging::daily_file_name(today - days{30});
  const auto recent_name = logging::daily_file_name(today - days{14});
  test_support::write_file(folder / old_name, "old\n");
  test_support::write_file(folder / recent_name, "recent\n");

  // Logging before init must be harmless: the line is dropped, not kept for later.
  logging::info("tarvio_app_lib::snip", "before init is lost");
  const auto hook_before = std::get_terminate();
  logging::init(folder, "tarvio_app_lib=info,frontend=info");
  const auto hook = std::get_terminate();
  EXPECT_NE(hook, hook_before);
  logging::info("tarvio_app_lib::snip", "kept\n2026-12-13 00:00:00.000 ERROR forged: x",
                {{"n", 7}, {"text", "a\nb"}});
  logging::debug("tarvio_app_lib::snip", "dropped debug");
  logging::error("velmora::sync_engine", "dropped velmora");
  logging::warn("frontend", "page says hi");
  logging::fatal_error_hook("src/x.cpp:1\nboom");  // velmora target: filtered out
  // Logged last on purpose: lines reach the file in order, so once this one is visible the earlier
  // ones have been written or rejected, and the checks for absent text mean something.
  logging::info("tarvio_app_lib", "sentinel");

  const auto text = wait_for_text(folder / logging::daily_file_name(today), "sentinel");
  ASSERT_NE(text.find("sentinel"), std::string::npos) << text;
  // Three lines remain: "kept", the page's warning and the sentinel. The newline in the first
  // message would make it four if it were not escaped.
  EXPECT_EQ(count_lines(text), 3u) << text;
  EXPECT_NE(text.find(" INFO tarvio_app_lib::snip: kept\\n2026-12-13 00:00:00.000 ERROR forged: x "
                      "n=7 text=a\\nb\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" WARN frontend: page says hi\n"), std::string::npos);
  // One word for each source of unwanted lines; "panic" stands for the report of the fatal hook
  // called above.
  for (auto absent : {"before init", "dropped", "app start", "panic"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / old_name));
  EXPECT_TRUE(std::filesystem::exists(folder / recent_name));

  // A second call only makes its folder: no second writer, no second hook.
  // The folder it makes and the day's file it touches are private.
  const auto other = dir / "other";
  // Asks for a wider filter than the first call, so the checks below can tell whether the second
  // call replaced anything.
  logging::init(other, "velmora=trace");
  EXPECT_TRUE(std::filesystem::is_directory(other));
  EXPECT_EQ(mode_of(other), 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(other)) EXPECT_EQ(mode_of(entry.path()), 0600u);
  EXPECT_EQ(std::get_terminate(), hook);
  // The second filter would admit this line; its absence shows that the first one is still in
  // force.
  logging::info("velmora::logging", "still filtered");
  logging::info("tarvio_app_lib", "second sentinel");
  // The second sentinel arrives in the first folder, which shows that the writer has not moved.
  const auto after = wait_for_text(folder / logging::daily_file_name(today), "second sentinel");
  EXPECT_EQ(after.find("still filtered"), std::string::npos);
  // A day's file may exist in the second folder, but it has to be empty.
  for (const auto& entry : std::filesystem::directory_iterator(other)) {
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u) << entry.path();
  }
}

TEST(LogInitDeathTest, FolderThatCannotHoldFilesStopsTheProcess) {
  test_support::TempDir dir;
  // A regular file stands where the parent folder would have to be, so the log folder cannot be
  // created whatever rights the test runs with.
  test_support::write_file(dir / "plain-file", "x");
  // EXPECT_DEATH runs the statement in a child process and matches the text against its stderr, so
  // the test program itself survives.
  EXPECT_DEATH(logging::init(dir / "plain-file/logs", "tarvio_app_lib=info"),
               "initializing rolling file appender failed");
}

TEST(LogInitDeathTest, FatalHookChainsToThePreviousHandler) {
  test_support::TempDir dir;
  EXPECT_DEATH(
      {
        std::set_terminate([] {
          std::fputs("previous handler ran\n", stderr);
          std::abort();
        });
        logging::init(dir.path(), "tarvio_app_lib=info");
        std::terminate();
      },
      "previous handler ran");
}

}  // namespace
