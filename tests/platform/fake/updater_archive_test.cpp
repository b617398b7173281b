// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/updater.hpp"
#include "updater_fixtures.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = updater_fixtures;
using Entries = std::vector<fx::Entry>;

// Each test packs a list of entries into a tar.gz, unpacks it into a destination folder that
// normally does not exist yet, and inspects the resulting tree or the refusal. The archive and the
// destination share one temporary folder per test. extract() overwrites the archive on each call
// but never clears the destination, so a test that goes on after a success has to remove that
// folder first. A refused archive is expected to leave no destination behind, unless the folder
// was there beforehand.
class UpdateArchive : public ::testing::Test {
 protected:
  platform::Result<void> extract(const Entries& entries, const platform::ExtractLimits& limits = {}) {
    fx::write_tar_gz(archive_, entries);
    return platform::extract_update_archive(archive_, out_, limits);
  }
  mode_t mode_of(const char* name) {
    // Zeroed first, so a failed lstat yields mode 0 and the comparison fails instead of reading
    // garbage. lstat reports on a link itself, not on its target.
    struct stat st {};
    ::lstat((out_ / name).c_str(), &st);
    // The mask drops the file type but keeps the set-id and sticky bits, so a surviving 04777
    // would not pass for 0755.
    return st.st_mode & 07777;
  }

  // Must stay declared before the two paths, which are initialised from it in declaration order.
  test_support::TempDir dir_;
  fs::path archive_ = dir_ / "package.tar.gz";
  fs::path out_ = dir_ / "tarvio.update-new";
};

TEST_F(UpdateArchive, ExtractsFilesFoldersAndLinksInsideTheTree) {
  // Names with and without "./" land in the same tree, and deep/er has no folder entry of its own,
  // so its parents must be created on demand. The link deep/er/up climbs two levels, back to the
  // root of the tree, and then enters resources, so it stays inside despite its dots.
  const auto done = extract({
      fx::folder("./"),
      fx::file("./tarvio_app", "#!/bin/sh\n", 0755),
      fx::folder("./resources"),
      fx::file("resources/libonnxruntime.so.1.20", "ELF", 0644),
      fx::symlink("resources/libonnxruntime.so.1", "libonnxruntime.so.1.20"),
      fx::file("deep/er/notes.txt", "parents made on the way"),
      fx::symlink("deep/er/up", "../../resources"),
      fx::hardlink("copy.txt", "deep/er/notes.txt"),
      fx::file("setuid", "x", 04777),
  });
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(test_support::read_file(out_ / "tarvio_app"), "#!/bin/sh\n");
  EXPECT_EQ(test_support::read_file(out_ / "resources/libonnxruntime.so.1"), "ELF");
  EXPECT_EQ(test_support::read_file(out_ / "deep/er/up/libonnxruntime.so.1.20"), "ELF");
  EXPECT_EQ(test_support::read_file(out_ / "copy.txt"), "parents made on the way");
  EXPECT_EQ(fs::read_symlink(out_ / "deep/er/up"), "../../resources");
  EXPECT_EQ(mode_of("tarvio_app"), 0755u);
  EXPECT_EQ(mode_of("setuid"), 0755u);  // no set-id bits, nothing writable by others
  // The destination folder itself, which the "./" entry also names.
  EXPECT_EQ(mode_of("."), 0755u);
}

TEST_F(UpdateArchive, RefusesEntriesThatReachOutsideOrAreNotPlainFiles) {
  // Placed first in every case so that the refusal has to come from a later entry; the duplicate
  // case also needs it as the name already taken.
  const fx::Entry app = fx::file("tarvio_app", "x", 0755);
  // Paths are judged by where they lead. "a/../../escape" enters one folder and leaves two, ending
  // beside the tree. In the link chain, top points to the root itself, so "top/.." means the
  // root's parent, although cancelling the two parts as text would give a harmless path. Writing
  // through via would stay inside the tree and is refused all the same.
  struct Case {
    const char* what;
    Entries entries;
  } cases[] = {
      {"absolute path", {app, fx::file("/tmp/tarvio-escape", "x")}},
      {"dot-dot", {app, fx::file("../escape", "x")}},
      {"dot-dot inside", {app, fx::file("a/../../escape", "x")}},
      {"absolute link", {app, fx::symlink("etc", "/etc")}},
      {"link climbing out", {app, fx::symlink("a/up", "../../outside")}},
      {"link chain climbing out", {app, fx::symlink("top", "."), fx::symlink("esc", "top/..")}},
      {"write through a link",
       {app, fx::folder("sub"), fx::symlink("via", "sub"), fx::file("via/file", "x")}},
      {"hard link to an absolute path", {app, fx::hardlink("pw", "/etc/passwd")}},
      {"hard link out of the tree", {app, fx::hardlink("pw", "../x")}},
      {"hard link to a missing file", {app, fx::hardlink("pw", "nothing")}},
      {"character device", {app, {"null", fx::Entry::Type::CharDevice, {}, 0666}}},
      {"fifo", {app, {"pipe", fx::Entry::Type::Fifo, {}, 0644}}},
      {"duplicate file", {app, fx::file("tarvio_app", "again", 0755)}},
      {"file over a folder", {app, fx::folder("d"), fx::file("d", "x")}},
  };
  for (const auto& c : cases) {
    const auto got = extract(c.entries);
    EXPECT_FALSE(got.has_value()) << c.what;
    // symlink_status does not follow links, so even a dangling link left at the destination would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out_))) << c.what << ": the half-made folder stays";
    // The checks above do not stop the loop, and a leftover folder would make the next case fail
    // for the wrong reason.
    fs::remove_all(out_);
  }
  EXPECT_FALSE(fs::exists("/tmp/tarvio-escape"));
  // Both dot-dot cases would have landed here, one level above the destination.
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
}

// The depth counts folders without the file: deep_name(2, 5) gives "d/d/f5", which has three path
// parts.
std::string deep_name(int depth, int leaf) {
  std::string name;
  for (int i = 0; i < depth; ++i) name += "d/";
  return name + "f" + std::to_string(leaf);
}

// What unpacking would cost is judged from the headers before anything is
// written: entries 1,000 folders deep, or many entries that are each within
// the depth but walk too many folders in all, are refused with no folder made.
TEST_F(UpdateArchive, DeepEntriesAreRefusedBeforeAnythingIsUnpacked) {
  struct Case {
    const char* what;
    int entries;
    int depth;
    std::string why;
  } cases[] = {
      {"5,000 entries 1,000 folders deep", 5000, 1000, "deeper than 64 folders"},
      {"one entry 65 folders deep", 1, 64, "deeper than 64 folders"},  // 64 folders and the file
      {"5,000 entries 60 folders deep", 5000, 59, "too many folders deep in all"},
  };
  for (const auto& c : cases) {
    Entries entries = {fx::file("tarvio_app", "x", 0755)};
    // The entries of a case differ only in the file name and share one chain of folders. At depth
    // 59 each passes the depth limit, yet 5,000 of them walk 295,000 folders in all, so the total
    // counts repeated walks and not distinct folders.
    for (int i = 0; i < c.entries; ++i) entries.push_back(fx::file(deep_name(c.depth, i), ""));
    const auto got = extract(entries);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_NE(got.error().message.find(c.why), std::string::npos) << c.what << ": " << got.error().message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out_))) << c.what << ": unpacking began";
  }
  // The deepest accepted name: 63 folders and the file make exactly 64 parts. This relies on the
  // refusals above having left no destination.
  const auto within = extract({fx::file("tarvio_app", "x", 0755), fx::file(deep_name(63, 0), "deep")});
  ASSERT_TRUE(within.has_value()) << within.error().message;
  EXPECT_EQ(test_support::read_file(out_ / deep_name(63, 0)), "deep");
}

TEST_F(UpdateArchive, RefusesArchivesBeyondTheLimitsOrBroken) {
  // The first limit bounds the unpacked bytes, here 5,000 against 4,096, and the second the number
  // of entries. Three entries against a limit of two fail, while exactly two pass, so that limit
  // is inclusive.
  EXPECT_FALSE(extract({fx::file("big", std::string(5000, 'x'))}, {4096, 10}).has_value());
  EXPECT_FALSE(extract({fx::file("a", "1"), fx::file("b", "2"), fx::file("c", "3")}, {4096, 2}).has_value());
  EXPECT_TRUE(extract({fx::file("a", "1"), fx::file("b", "2")}, {4096, 2}).has_value());
  fs::remove_all(out_);

  fx::write_tar_gz(archive_, {fx::file("tarvio_app", std::string(100000, 'z'))});
  std::string bytes = test_support::read_file(archive_);
  // Half of the compressed bytes leaves a valid start with a stream that breaks off, so the
  // failure may only surface once unpacking is under way; nothing may remain even then.
  test_support::write_file(archive_, bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(platform::extract_update_archive(archive_, out_).has_value());
  EXPECT_FALSE(fs::exists(out_));

  test_support::write_file(archive_, "not an archive at all, just text");
  EXPECT_FALSE(platform::extract_update_archive(archive_, out_).has_value());

  fs::create_directory(out_);  // an existing destination is never written into
  fx::write_tar_gz(archive_, {fx::file("a", "1")});
  EXPECT_FALSE(platform::extract_update_archive(archive_, out_).has_value());
  // The refusal must also leave the folder in place, since the extraction did not create it.
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
