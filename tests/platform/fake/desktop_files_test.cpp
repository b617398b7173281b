// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/autostart.hpp"
#include "platform/deep_link.hpp"
#include "platform/desktop_entry.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace de = platform::desktop_entry;
using test_support::read_file;

// Checks the text the program puts into the desktop's own files: Exec lines, the autostart entry,
// the handler entry for its URL scheme and the default in mimeapps.list. Most tests hand the
// command line and temp folders to a create function, let it write real files and read them back.
// The escaping checked first comes back inside the written entries, where an argument passes
// through both the quoting rule and the string rule.
TEST(DesktopEntryExec, QuotesReservedCharactersAndEscapesValues) {
  struct Case {
    std::vector<std::string> argv;
    std::string field;
    std::string want;
  } cases[] = {
      {{"/usr/bin/tarvio_app"}, "", "/usr/bin/tarvio_app"},
      {{"/opt/my apps/tarvio_app"}, "%u", "\"/opt/my apps/tarvio_app\" %u"},
      {{"/x", ""}, "", "/x \"\""},
      // Quoting puts a backslash before ", ` and $; the string level doubles it.
      {{"/x", "a\"b`c$d"}, "", "/x \"a\\\\\"b\\\\`c\\\\$d\""},
      // A backslash is escaped by the quoting rule, then again as a string value.
      {{"/x", "a\\b"}, "", "/x \"a\\\\\\\\b\""},
      {{"/x", "100%"}, "%u", "/x 100%% %u"},
      {{"/x", "a;rm -rf ~"}, "", "/x \"a;rm -rf ~\""},
      {{"/x", "two\nlines"}, "", "/x \"two\\nlines\""},
  };
  // The field code is appended as it stands, while a percent sign inside an argument is doubled so
  // that it is not taken for one: "100%" with "%u" gives "100%% %u". An empty argument is written
  // as a pair of quotes, since it would otherwise vanish from the command line.
  for (const auto& c : cases) EXPECT_EQ(de::exec_value(c.argv, c.field), c.want) << c.want;
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  test_support::TempDir dir;
  auto autostart = platform::create_autostart({{"/opt/t a/tarvio_app", "--minimized"}, dir.path()});
  // The "autostart" folder does not exist yet, so enable() has to create it before it can write
  // the entry.
  const auto file = dir / "autostart/tarvio_app.desktop";
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->enable());
  const std::string text = read_file(file);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/t a/tarvio_app\" --minimized\n"), std::string::npos);
  EXPECT_EQ(autostart->is_enabled(), true);
  ASSERT_TRUE(autostart->enable());  // again: same file, no error
  ASSERT_TRUE(autostart->disable());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(autostart->disable()) << "disabling twice is fine";
}

TEST(XdgAutostart, FollowsXdgConfigHome) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  // Called without arguments, create_autostart() takes its folder from the environment. Without
  // this line the test would write into the real user's configuration.
  env.set("XDG_CONFIG_HOME", dir.path().string());
  ASSERT_TRUE(platform::create_autostart()->enable());
  EXPECT_TRUE(std::filesystem::exists(dir / "autostart/tarvio_app.desktop"));
}

TEST(XdgAutostart, UnwritableFolderIsAnError) {
  test_support::TempDir dir;
  // A regular file in the folder's place makes the write fail even for root, which missing write
  // permission would not.
  test_support::write_file(dir / "autostart", "a file where the folder should be");
  auto result = platform::create_autostart({{"/x"}, dir.path()})->enable();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
}

TEST(MimeAppsList, SetsTheDefaultAndKeepsTheRest) {
  // The rows cover three ways to place the entry: a missing group is appended after a blank line,
  // a group without the key gets it after its last entry and before the blank line, and an
  // existing key is replaced where it stands. Comments and other groups must come through
  // unchanged, so the whole text is compared.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/tarvio=t.desktop\n"},
      {"[Added Associations]\ntext/plain=a.desktop\n",
       "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\nx-scheme-handler/tarvio=t.desktop\n"},
      {"[Default Applications]\ntext/html=b.desktop\n\n[Other]\nk=v\n",
       "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/tarvio=t.desktop\n\n[Other]\nk=v\n"},
      {"# mine\n[Default Applications]\nx-scheme-handler/tarvio=old.desktop\ntext/html=b.desktop\n",
       "# mine\n[Default Applications]\nx-scheme-handler/tarvio=t.desktop\ntext/html=b.desktop\n"},
      // The same key in another group is not ours to change.
      {"[Added Associations]\nx-scheme-handler/tarvio=z.desktop\n",
       "[Added Associations]\nx-scheme-handler/tarvio=z.desktop\n\n[Default Applications]\n"
       "x-scheme-handler/tarvio=t.desktop\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::set_default_application(c.in, "x-scheme-handler/tarvio", "t.desktop"), c.want) << c.in;
}

TEST(XdgDeepLinkRegistry, WritesHandlerAndDefault) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "config");
  test_support::write_file(dir / "config/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  auto registry = platform::create_deep_link_registry({{"/opt/t$/tarvio_app"}, dir / "data", dir / "config"});
  ASSERT_TRUE(registry->register_scheme("tarvio"));
  const std::string entry = read_file(dir / "data/applications/tarvio_app-tarvio-handler.desktop");
  // The "$" forces quotes around the path. The quoting rule turns it into \$ and the string rule
  // doubles the backslash, so the file holds two backslashes, written as four in this literal.
  EXPECT_NE(entry.find("\nExec=\"/opt/t\\\\$/tarvio_app\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/tarvio;\n"), std::string::npos);
  // The class GDK gives the program's windows, so the desktop ties them to it.
  EXPECT_NE(entry.find("\nStartupWMClass=Tarvio\n"), std::string::npos) << entry;
  EXPECT_EQ(read_file(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/tarvio=tarvio_app-tarvio-handler.desktop\n");
  // The scheme becomes part of the handler's file name, so a slash in it could lead the write to
  // another folder. Upper case, spaces, a leading digit and an empty name are refused as well.
  for (const char* bad : {"", "Tarvio", "tar vio", "../x", "t/x", "1abc"})
    EXPECT_FALSE(registry->register_scheme(bad)) << bad;
}

// Returns 0 when stat() fails. The word `struct` is needed because the function stat() hides the
// type of the same name.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The user's mimeapps.list is written only when our entry is missing, through
// a symbolic link (the link stays, the file it names changes, its mode kept),
// and not at all when it cannot be read.
TEST(XdgDeepLinkRegistry, MimeAppsListIsTheUsersFile) {
  test_support::TempDir dir;
  const auto config = dir / "config";
  const auto kept = dir / "dotfiles/mimeapps.list";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(kept.parent_path());
  test_support::write_file(kept, "[Default Applications]\ntext/html=firefox.desktop\n");
  // Owner-only access differs from what a new file gets under the usual umask, so a replacement
  // that did not copy the mode would show.
  std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A relative link target is resolved from the folder holding the link, here `config`, and not
  // from the working directory.
  std::filesystem::create_symlink("../dotfiles/mimeapps.list", config / "mimeapps.list");
  auto registry = platform::create_deep_link_registry({{"/opt/tarvio_app"}, dir / "data", config});

  ASSERT_TRUE(registry->register_scheme("tarvio"));
  EXPECT_TRUE(std::filesystem::is_symlink(config / "mimeapps.list"));
  EXPECT_EQ(read_file(kept),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/tarvio=tarvio_app-tarvio-handler.desktop\n");
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next start finds the entry and writes nothing.
  const ino_t written = inode_of(kept);
  ASSERT_TRUE(registry->register_scheme("tarvio"));
  // Replacing the file by renaming a new one over it would give the path a different inode.
  EXPECT_EQ(inode_of(kept), written);

  // A list that cannot be read (here a loop of links) is not replaced.
  test_support::TempDir loop;
  // The two links name each other, so opening the list fails with a loop error and not with "no
  // such file", which would mean a list may be created.
  std::filesystem::create_symlink("b", loop / "mimeapps.list");
  std::filesystem::create_symlink("mimeapps.list", loop / "b");
  auto looped = platform::create_deep_link_registry({{"/opt/tarvio_app"}, loop / "data", loop.path()})
                    ->register_scheme("tarvio");
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().message.find("left alone"), std::string::npos) << looped.error().message;
  // read_symlink() reads the link itself without following it, so it works in spite of the loop.
  EXPECT_EQ(std::filesystem::read_symlink(loop / "mimeapps.list"), "b");
}

TEST(MemoryAutostart, RemembersTheFlag) {
  auto autostart = platform::create_memory_autostart();
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->enable());
  EXPECT_EQ(autostart->is_enabled(), true);
}

}  // namespace
