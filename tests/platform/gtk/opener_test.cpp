// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/deep_link.hpp"
#include "platform/opener.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

#include "test_support/wait.hpp"

namespace {

bool wait_for_path(const std::filesystem::path& path, std::chrono::seconds within) {
  return test_support::wait_until([&] { return std::filesystem::exists(path); }, within);
}

// A scheme registered with our desktop files is what GIO's default-handler
// lookup then finds: the link reaches the handler as one argument, and an
// argument with a blank survives the Exec quoting.
TEST(GioOpener, OpensThroughTheRegisteredSchemeHandler) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/mkdir")) << "needs coreutils";
  auto registry = platform::create_deep_link_registry({{"/usr/bin/mkdir", "-p", (dir / "opened dir").string()}, {}, {}});
  ASSERT_TRUE(registry->register_scheme("tarvio-opener-test"));

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto opened = platform::create_opener()->open_url("tarvio-opener-test:hello");
  const bool ran = wait_for_path(dir / "opened dir", std::chrono::seconds(10)) &&
                   wait_for_path(dir / "tarvio-opener-test:hello", std::chrono::seconds(2));
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(ran);
}

// The launcher reads a C string: a NUL would make it open only the text
// before it.
TEST(GioOpener, ATextWithANulIsRefusedRatherThanCut) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  auto registry = platform::create_deep_link_registry({{"/usr/bin/mkdir", "-p", (dir / "opened dir").string()}, {}, {}});
  ASSERT_TRUE(registry->register_scheme("tarvio-opener-test"));
  using namespace std::string_view_literals;
  auto opened = platform::create_opener()->open_url("tarvio-opener-test:hello\0.tarvio.app/"sv);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, platform::ErrorCode::InvalidArgument);
}

TEST(GioOpener, UnknownSchemeAnswersTheLaunchersError) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  auto opened = platform::create_opener()->open_url("tarvio-no-such-scheme:x");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().message.empty());
}

}  // namespace
