// SPDX-License-Identifier: MIT
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Exercises the helpers that save a file through a temporary and sweep up what a killed save
// leaves behind, using real files in a temp folder. The tests take the lock that marks a temporary
// as in use through their own descriptor, so closing that descriptor stands for the end of the
// writer. The replace test makes the write or the rename fail and then compares the folder's names
// with a literal list. The names are sorted because directory_iterator gives entries in no fixed
// order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The accepted shape is a dot, a target name of at least one character, ".tmp." in lower case, and
// exactly eight letters or digits. ".x.tmp.ABCDEFGH" has 1 + 1 + 5 + 8 = 15 characters and passes;
// "..tmp.ABCDEFGH" has 14, which leaves none for the target name.
TEST(SaveTemporaryName, OnlyTheNamesSaveUserFileGives) {
  const std::pair<const char*, bool> cases[] = {
      {".Shot-20240507-091502.png.tmp.AbCd0123", true},
      {".x.tmp.ABCDEFGH", true},
      {".notes.txt.tmp.zzzzzzzz", true},
      {"Shot.png.tmp.ABCDEFGH", false},   // not hidden
      {"..tmp.ABCDEFGH", false},          // no target name
      {".Shot.png.tmp.ABCDEFG", false},   // ending too short
      {".Shot.png.tmp.ABCDEFGHI", false}, // too long
      {".Shot.png.tmp.ABCD-FGH", false},  // not a letter or digit
      {".Shot.png.TMP.ABCDEFGH", false},
      {".Shot.png.tmp", false},
      {".Shot.png.tmp.", false},
      {"config.json.tmp", false},
      {".Shot.png.1234.tmp", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(platform::is_save_temporary_name(name), expected) << name;
}

// A start removes what a killed save left, and only that: a temporary that a
// running copy is writing (it holds the lock), files of other names, links,
// folders and other users' files stay.
TEST(AbandonedTemporaries, OnlyUnlockedLeftoversOfTheirOwnNameAreRemoved) {
  test_support::TempDir dir;
  const fs::path folder = dir / "shots";
  fs::create_directory(folder);
  write_file(folder / ".Shot-1.png.tmp.AAAAAAAA", std::string(4096, 'x'));
  write_file(folder / ".Shot-2.png.tmp.BBBBBBBB", "being written");
  write_file(folder / "Shot-1.png", "the user's picture");
  write_file(folder / ".Shot-1.png.tmp.short", "look-alike");
  write_file(folder / "Shot.png.tmp.CCCCCCCC", "look-alike");
  write_file(folder / "notes.txt", "the user's own");
  fs::create_directory(folder / ".dir.png.tmp.DDDDDDDD");
  write_file(dir / "target", "behind a link");
  fs::create_symlink(dir / "target", folder / ".link.png.tmp.EEEEEEEE");
  fs::create_directory(folder / "inner");
  write_file(folder / "inner" / ".deeper.png.tmp.FFFFFFFF", "not in the folder itself");

  // A flock belongs to the open file description, not to the process, so a second open of this
  // file inside the test process meets the lock just as another process would.
  const int writer = ::open((folder / ".Shot-2.png.tmp.BBBBBBBB").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  std::vector<std::string> others;
  // Only a privileged process can give a file to another owner, so otherwise this case is skipped
  // and `others` stays empty. The name fits the pattern and nobody locks the file, which leaves
  // its owner as the reason to keep it.
  if (::geteuid() == 0) {
    write_file(folder / ".theirs.png.tmp.GGGGGGGG", "another user's");
    ASSERT_EQ(::chown((folder / ".theirs.png.tmp.GGGGGGGG").c_str(), 65534, 65534), 0);
    others.push_back(".theirs.png.tmp.GGGGGGGG");
  }

  const auto removed = platform::remove_abandoned_save_temporaries(folder);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], folder / ".Shot-1.png.tmp.AAAAAAAA");
  std::vector<std::string> kept = {".Shot-1.png.tmp.short", ".Shot-2.png.tmp.BBBBBBBB", ".dir.png.tmp.DDDDDDDD",
                                   ".link.png.tmp.EEEEEEEE", "Shot-1.png",               "Shot.png.tmp.CCCCCCCC",
                                   "inner",                  "notes.txt"};
  kept.insert(kept.end(), others.begin(), others.end());
  // The extra name was appended at the end, so the list is sorted again to match the order
  // names_in() returns.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(folder), kept);
  EXPECT_EQ(read_file(dir / "target"), "behind a link");
  EXPECT_TRUE(fs::exists(folder / "inner" / ".deeper.png.tmp.FFFFFFFF")) << "only the folder itself is swept";

  // Once its writer has ended, the lock is gone with it.
  ::close(writer);
  EXPECT_EQ(platform::remove_abandoned_save_temporaries(folder).size(), 1u);
  EXPECT_FALSE(fs::exists(folder / ".Shot-2.png.tmp.BBBBBBBB"));
  EXPECT_TRUE(platform::remove_abandoned_save_temporaries(folder / "missing").empty());
}

// "config.json.tmp" does not fit the pattern for unique names, so this call takes the path as
// given and lets the lock decide. The result tells whether a file was removed: false while locked,
// true after the close, false again once the file is gone.
TEST(AbandonedTemporaries, AFixedNameIsRemovedUnlessLocked) {
  test_support::TempDir dir;
  const fs::path temporary = dir / "config.json.tmp";
  write_file(temporary, "");
  const int writer = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  EXPECT_FALSE(platform::remove_abandoned_temporary(temporary));
  ::close(writer);
  EXPECT_TRUE(platform::remove_abandoned_temporary(temporary));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(platform::remove_abandoned_temporary(temporary));
}

// A write that fails half-way (here the file-size limit, as a full disk
// does) or a rename that fails leaves the old target as it was and no
// temporary, for a fixed temporary name and a unique one alike.
TEST(ReplaceFile, AFailedReplaceLeavesNoTemporary) {
  test_support::TempDir dir;
  write_file(dir / "target", "old");
  // rename() refuses to put a regular file over a directory, so the write succeeds here and the
  // failure comes at the last step.
  fs::create_directory(dir / "folder-target");
  write_file(dir / "folder-target" / "inside", "keeps the folder from being replaced");
  // 65536 bytes against the 4096-byte limit set below: the write can start, but cannot finish.
  const std::string big(64 * 1024, 'x');

  struct Case {
    const char* name;
    bool unique;
    bool limit_size;
    fs::path target;
    platform::ReplaceFailure::Step step;
  } cases[] = {
      {"write, fixed name", false, true, dir / "target", platform::ReplaceFailure::Step::Write},
      {"write, unique name", true, true, dir / "target", platform::ReplaceFailure::Step::Write},
      {"rename, fixed name", false, false, dir / "folder-target", platform::ReplaceFailure::Step::Rename},
      {"rename, unique name", true, false, dir / "folder-target", platform::ReplaceFailure::Step::Rename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ReplaceOptions options;
    options.temporary = dir / ".target.tmp";
    options.unique_temporary = c.unique;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that replace_file() can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.limit_size) {
      rlimit small = before;
      // Only the soft limit is lowered, since a process without privileges could not raise a
      // lowered hard limit again.
      small.rlim_cur = 4096;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const auto replaced = platform::replace_file(c.target, big, options);
    // The limit and the handler are process-wide, so both are put back before the result is
    // checked: a failing ASSERT leaves the function at once.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, c.step);
    EXPECT_EQ(read_file(dir / "target"), "old");
    // A leftover under either the fixed or a unique name would show here as a third entry.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder-target", "target"}));
  }
}

}  // namespace
