// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/user_dirs.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

// Runs the desktop folder lookup against a user-dirs.dirs file written into a temp home, with the
// environment pointed at it. A value that is relative, unterminated or missing falls back to the
// home folder itself.
TEST(UserDirsDesktop, ReadsTheXdgFileLikeXdgUserDir) {
  test_support::TempDir home;
  test_support::EnvGuard env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home / "cfg").string());
  std::filesystem::create_directories(home / "cfg");
  struct Case {
    const char* file;
    std::filesystem::path expected;  // relative to home; empty = home itself
  };
  // When the key is repeated the last line wins, so "a" followed by "b" gives "b". "$HOMEX/x" is
  // refused because $HOME must be a whole name, not the start of a longer one.
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "Bureau"},
      {"# comment\n  XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "b"},
      {"XDG_DESKTOP_DIR=\"/abs/desk\"\n", "/abs/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\"\"\n", "with \"quote\""},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", ""},
      {"XDG_DESKTOP_DIR=relative\n", ""},
      {"XDG_DESKTOP_DIR=\"$HOMEX/x\"\n", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    test_support::write_file(home / "cfg" / "user-dirs.dirs", c.file);
    std::filesystem::path expected = c.expected.empty() ? home.path()
                                     : c.expected.is_absolute() ? c.expected
                                                                : home / c.expected.string();
    EXPECT_EQ(platform::user_dirs::desktop_dir(), expected) << c.file;
  }
}

TEST(UserDirsDesktop, DefaultsToTheConfigFolderUnderHome) {
  test_support::TempDir home;
  test_support::EnvGuard env;
  env.set("HOME", home.path().string());
  // Unset so that a value from the machine running the test cannot lead the lookup away from the
  // temp home.
  env.unset("XDG_CONFIG_HOME");
  std::filesystem::create_directories(home / ".config");
  test_support::write_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/D\"\n");
  EXPECT_EQ(platform::user_dirs::desktop_dir(), home / "D");
  // With both variables gone there is no folder to fall back to, and the result is an empty path.
  env.unset("HOME");
  EXPECT_EQ(platform::user_dirs::desktop_dir(), std::filesystem::path());
}

}  // namespace
