// SPDX-License-Identifier: MIT
#include "src/save_path.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/env_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarvio::save_path {
namespace {

// 2024-05-07 09:15:02 UTC.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1715073302));

// The zone is pinned to UTC before each test, so the local time that format_timestamp prints
// equals the UTC instant in kWhen on every machine.
class LocalTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  test_support::EnvGuard env_;
};

TEST_F(LocalTimeUtc, TimestampIsZeroPaddedLocalTime) {
  EXPECT_EQ(format_timestamp(kWhen), "20240507-091502");
  env_.set("TZ", "UTC-3");  // POSIX sign: three hours east
  // The C library keeps the zone it last read, so a changed TZ counts only after tzset. 09:15:02
  // plus three hours then prints as 12:15:02.
  tzset();
  EXPECT_EQ(format_timestamp(kWhen), "20240507-121502");
  EXPECT_EQ(format_timestamp().size(), 15u);
}

TEST_F(LocalTimeUtc, TemplateGetsOneTimeForEveryToken) {
  EXPECT_EQ(capture_file_name("Screenshot-{timestamp}", kWhen), "Screenshot-20240507-091502.png");
  // The slash of the template becomes an underscore, so a template cannot lead into a subfolder.
  EXPECT_EQ(capture_file_name("{timestamp}/{timestamp}", kWhen), "20240507-091502_20240507-091502.png");
  EXPECT_EQ(capture_file_name("fixed", kWhen), "fixed.png");
  EXPECT_EQ(capture_file_name("fixed"), "fixed.png");
  EXPECT_EQ(capture_file_name("", kWhen), "Screenshot.png");
  EXPECT_EQ(capture_file_name("{timestamp", kWhen), "{timestamp.png");
}

TEST(SanitizeFileName, ReplacesExactlyTheNineRefusedCharacters) {
  EXPECT_EQ(sanitize_file_name("a/b:c"), "a_b_c");
  // One underscore stands for each refused character: nine in, nine out, with runs not collapsed.
  EXPECT_EQ(sanitize_file_name("<>:\"/\\|?*"), "_________");
  EXPECT_EQ(sanitize_file_name(""), "Screenshot");
  EXPECT_EQ(sanitize_file_name("  keep.me  "), "  keep.me  ");
  EXPECT_EQ(sanitize_file_name("Übersicht – #1 %s"), "Übersicht – #1 %s");
  EXPECT_EQ(sanitize_file_name(std::string(300, 'x')).size(), 300u);
}

TEST(DesktopFolder, ComesFromXdgThenHomeDesktopThenHome) {
  test_support::TempDir home;
  test_support::EnvGuard env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home / "cfg").string());
  // Neither the config file nor a Desktop folder exists yet, which leaves the home folder itself.
  EXPECT_EQ(desktop_dir(), home.path());
  std::filesystem::create_directories(home / "Desktop");
  EXPECT_EQ(desktop_dir(), home / "Desktop");
  std::filesystem::create_directories(home / "cfg");
  test_support::write_file(home / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // The configured folder wins over the existing Desktop and is returned although nothing created
  // it; $HOME inside the quotes is expanded.
  EXPECT_EQ(desktop_dir(), home / "Schreibtisch");
  EXPECT_EQ(desktop_dir_fallback(), home / "Desktop");

  env.unset("HOME");
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(desktop_dir(), std::nullopt);
  EXPECT_EQ(desktop_dir_fallback(), std::filesystem::path("Desktop"));
}

}  // namespace
}  // namespace tarvio::save_path
