// SPDX-License-Identifier: MIT
#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support/env_guard.hpp"

namespace {

// Checks how the roaming and local data folders follow from XDG_CONFIG_HOME, XDG_DATA_HOME and
// HOME, where nullopt in a row means the variable is unset, as opposed to set but empty.
struct DirCase {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string roaming;
  std::string local;
};

TEST(UserDirs, XdgThenHomeThenRelative) {
  const DirCase cases[] = {
      {"/x/config", "/home/u", "/x/config", "/home/u/.local/share"},
      {std::nullopt, "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {std::nullopt, std::nullopt, "", ""},
      {std::nullopt, "", "", ""},
  };
  for (const auto& c : cases) {
    test_support::EnvGuard env;
    c.xdg ? env.set("XDG_CONFIG_HOME", *c.xdg) : env.unset("XDG_CONFIG_HOME");
    // Cleared for every row, since a value inherited from the session would override the
    // HOME-based local path.
    env.unset("XDG_DATA_HOME");
    c.home ? env.set("HOME", *c.home) : env.unset("HOME");
    EXPECT_EQ(platform::user_dirs::roaming_data_dir().string(), c.roaming) << c.roaming;
    EXPECT_EQ(platform::user_dirs::local_data_dir().string(), c.local) << c.local;
  }
}

TEST(UserDirs, LocalDataPrefersXdgDataHome) {
  test_support::EnvGuard env;
  env.set("XDG_DATA_HOME", "/x/data");
  // HOME is set too, so a wrong precedence would show up as /home/u/.local/share.
  env.set("HOME", "/home/u");
  EXPECT_EQ(platform::user_dirs::local_data_dir().string(), "/x/data");
}

}  // namespace
