// SPDX-License-Identifier: MIT
#include "core/save_path.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::core::save_path {
namespace {

// 2024-05-07 09:15:02 UTC.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1715073302));

// Pins the local zone to UTC, so that kWhen formats to the same digits on every machine.
class LocalTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    // The C library may keep using the zone it read earlier, so each change of TZ is followed by
    // tzset().
    tzset();
  }
  void TearDown() override { tzset(); }
  test_support::EnvGuard env_;
};

TEST_F(LocalTimeUtc, TimestampIsZeroPaddedLocalTime) {
  EXPECT_EQ(format_timestamp(kWhen), "20240507-091502");
  env_.set("TZ", "UTC-3");  // POSIX sign: three hours east
  tzset();
  EXPECT_EQ(format_timestamp(kWhen), "20240507-121502");
  // Called without a time, it still gives 8 date digits, a hyphen and 6 time digits.
  EXPECT_EQ(format_timestamp().size(), 15u);
}

TEST_F(LocalTimeUtc, TemplateGetsOneTimeForEveryToken) {
  EXPECT_EQ(capture_file_name("Screenshot-{timestamp}", kWhen), "Screenshot-20240507-091502.png");
  // Both tokens show the same second, and the slash between them becomes an underscore, so a
  // template cannot lead into a subfolder.
  EXPECT_EQ(capture_file_name("{timestamp}/{timestamp}", kWhen), "20240507-091502_20240507-091502.png");
  EXPECT_EQ(capture_file_name("fixed", kWhen), "fixed.png");
  EXPECT_EQ(capture_file_name("fixed"), "fixed.png");
  EXPECT_EQ(capture_file_name("", kWhen), "Screenshot.png");
  // A token without its closing brace is ordinary text.
  EXPECT_EQ(capture_file_name("{timestamp", kWhen), "{timestamp.png");
}

TEST(SanitizeFileName, ReplacesExactlyTheNineRefusedCharacters) {
  EXPECT_EQ(sanitize_file_name("a/b:c"), "a_b_c");
  // Nine characters in, nine underscores out: each one is replaced on its own and runs are not
  // merged.
  EXPECT_EQ(sanitize_file_name("<>:\"/\\|?*"), "_________");
  EXPECT_EQ(sanitize_file_name(""), "Screenshot");
  // Spaces and dots at the ends stay, and the lengths below show that long names are not cut.
  EXPECT_EQ(sanitize_file_name("  keep.me  "), "  keep.me  ");
  EXPECT_EQ(sanitize_file_name("Übersicht – #1 %s"), "Übersicht – #1 %s");
  EXPECT_EQ(sanitize_file_name(std::string(300, 'x')).size(), 300u);
}

// Starts with an empty home and adds one source at a time, so each step shows that the new source
// wins over the one before.
TEST(DesktopFolder, ComesFromXdgThenHomeDesktopThenHome) {
  test_support::TempDir home;
  test_support::EnvGuard env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home / "cfg").string());
  EXPECT_EQ(desktop_dir(), home.path());
  std::filesystem::create_directories(home / "Desktop");
  EXPECT_EQ(desktop_dir(), home / "Desktop");
  std::filesystem::create_directories(home / "cfg");
  // The folder named here is never created: the configured path is returned with $HOME filled in,
  // whether or not it exists.
  test_support::write_file(home / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(desktop_dir(), home / "Schreibtisch");
  // The fallback does not look at the user-dirs file.
  EXPECT_EQ(desktop_dir_fallback(), home / "Desktop");

  env.unset("HOME");
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(desktop_dir(), std::nullopt);
  // Without a home the fallback is a relative path, while desktop_dir() reports that there is
  // none.
  EXPECT_EQ(desktop_dir_fallback(), std::filesystem::path("Desktop"));
}

// 7 May 2024, 09:15:02 local time.
constexpr LocalDateTime kSaveTime{2024, 5, 7, 9, 15, 2};

struct QuickPathCase {
  const char* quick_save_path;
  const char* expected;
};

// The reference examples, in the Windows form they are given in.
TEST(QuickSavePath, WindowsReferenceExamples) {
  // The Windows style is passed explicitly, so these rules are checked on any platform. The colon
  // of a leading drive letter stays and later ones become underscores: x:y turns into x_y. A blank
  // path expands to an empty string, without an extension.
  const QuickPathCase cases[] = {
      {R"(D:\Shots\$yyyy$\$MM$\cap-$HH-mm-ss$)", R"(D:\Shots\2024\05\cap-09-15-02.png)"},
      {R"(D:\out\$yyyy-MM-dd$.jpg)", R"(D:\out\2024-05-07.jpg)"},
      {R"(D:\out\cap$x$)", R"(D:\out\cap$x$.png)"},
      {R"(D:\out\$yyyy)", R"(D:\out\$yyyy.png)"},
      {"C:/Users/me/cap", R"(C:\Users\me\cap.png)"},
      {"/data/cap", "/data/cap.png"},
      {R"(D:\out\cap.)", R"(D:\out\cap..png)"},
      {R"(D:\out\cap.screenshot)", R"(D:\out\cap.screenshot.png)"},
      {R"(D:\my.dir\cap)", R"(D:\my.dir\cap.png)"},
      {R"(D:\a|b\c?d)", R"(D:\a_b\c_d.png)"},
      {R"(D:\out\cap.JPG)", R"(D:\out\cap.JPG)"},
      {R"(D:\out\x:y\C:)", R"(D:\out\x_y\C_.png)"},
      {"  D:\\out\\cap  ", R"(D:\out\cap.png)"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_quick_save_path(c.quick_save_path, kSaveTime, PathStyle::Windows), c.expected)
        << c.quick_save_path;
  }
}

// The same rules on this platform: "/" joins, no drive letters.
TEST(QuickSavePath, LinuxPaths) {
  // Letters between two dollar signs are replaced from left to right, and what is left over stays:
  // $yyyyy$ gives 2024y and $MMMM$ gives 05 twice. A pair with no known token, such as $hh$, keeps
  // its dollar signs, as does an unclosed $MM. A trailing slash is dropped, so the last folder
  // becomes the file name.
  const QuickPathCase cases[] = {
      {"/home/me/Shots/$yyyy$/$MM$/cap-$HH-mm-ss$", "/home/me/Shots/2024/05/cap-09-15-02.png"},
      {"/data/$yyyy-MM-dd$.jpg", "/data/2024-05-07.jpg"},
      {"/data/cap$x$", "/data/cap$x$.png"},
      {"/data/$yyyy", "/data/$yyyy.png"},
      {"/data/$HHmmss$-$yyyyy$-$MMMM$", "/data/091502-2024y-0505.png"},
      {"/data/$hh$-$MM", "/data/$hh$-$MM.png"},
      {"/data//shots/", "/data/shots.png"},
      {"//data/cap", "/data/cap.png"},
      {"\t/data/cap.Jpeg \n", "/data/cap.Jpeg"},
      {"/data/a|b/c?d:e*<>\"", "/data/a_b/c_d_e____.png"},
      {R"(D:\out\cap)", "D_/out/cap.png"},
      {"rel/cap", "rel/cap.png"},
      {"/my.dir/cap", "/my.dir/cap.png"},
      {"/data/cap.", "/data/cap..png"},
      {"/data/cap.screenshot", "/data/cap.screenshot.png"},
      {"/data/cap.bmp", "/data/cap.bmp"},
      {"/", "/.png"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_quick_save_path(c.quick_save_path, kSaveTime), c.expected) << c.quick_save_path;
  }
}

TEST(QuickSavePath, LocalDateTimeFollowsTheTimeZone) {
  test_support::EnvGuard env;
  // In POSIX notation this is three hours east of UTC, so 09:15:02 becomes 12:15:02.
  env.set("TZ", "UTC-3");
  tzset();
  auto local = local_date_time(kWhen);
  EXPECT_EQ(expand_quick_save_path("/s/$yyyyMMdd-HHmmss$", local), "/s/20240507-121502.png");
  env.unset("TZ");
  // Makes the C library drop the zone set above, which it would otherwise keep for later tests.
  tzset();
}

}  // namespace
}  // namespace tarvio::core::save_path
