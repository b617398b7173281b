// SPDX-License-Identifier: MIT
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/accessibility_status.hpp"
#include "platform/fake/accessibility_status_fake.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

using platform::hold_accessibility_switch;

using MemorySwitch = platform::fake::MemoryAccessibilityStatus;

struct AccessibilitySwitchHold : ::testing::Test {
  test_support::TempDir dir;
  std::shared_ptr<MemorySwitch> bus = std::make_shared<MemorySwitch>();
  std::filesystem::path folder = dir / "com.tarvio.app" / "accessibility-switch";

  std::unique_ptr<platform::AccessibilitySwitchHold> hold() {
    auto held = hold_accessibility_switch(bus, folder);
    EXPECT_TRUE(held) << (held ? "" : held.error().message);
    return held ? std::move(*held) : nullptr;
  }
};

TEST_F(AccessibilitySwitchHold, OnWhileHeldAndTheUsersValueBackAfter) {
  for (const bool user : {false, true}) {
    bus->on = user;
    auto held = hold();
    ASSERT_TRUE(held);
    EXPECT_TRUE(bus->on);
    EXPECT_EQ(held->user_value(), user);
    held.reset();
    EXPECT_EQ(bus->on, user);
    EXPECT_FALSE(std::filesystem::exists(folder / "user-value")) << "nothing left once the last holder let go";
  }
}

// Two copies of the program: whichever ends first, the switch stays on for
// the other, and the last one puts back what the user had, not what the
// first copy had made of it.
TEST_F(AccessibilitySwitchHold, TheLastOfTwoHoldersRestores) {
  for (const bool first_ends_first : {true, false}) {
    bus->on = false;
    auto first = hold();
    auto second = hold();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(second->user_value()) << "the second copy found the switch on because of the first";
    (first_ends_first ? first : second).reset();
    EXPECT_TRUE(bus->on) << "the other copy still runs";
    (first_ends_first ? second : first).reset();
    EXPECT_FALSE(bus->on);
  }
}

TEST_F(AccessibilitySwitchHold, ARunningScreenReaderKeepsTheSwitchOn) {
  bus->on = false;
  auto held = hold();
  bus->reader = true;
  held.reset();
  EXPECT_TRUE(bus->on);
}

TEST_F(AccessibilitySwitchHold, WithoutABusNothingIsHeldOrWritten) {
  bus->bus = false;
  auto held = hold_accessibility_switch(bus, folder);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().code, platform::ErrorCode::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(folder / "user-value"));
}

// A copy that died holding (crash, SIGKILL): the switch stays on, and the
// next copy puts back what the user had before the dead one, not the "on" it
// finds. A dead copy that found the switch on leaves the choice to the switch
// as it is now.
TEST_F(AccessibilitySwitchHold, AHolderThatDiedLeavesTheUsersValueToTheNext) {
  for (const bool user : {false, true}) {
    bus->on = user;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto held = hold_accessibility_switch(bus, folder);
      ::_exit(held ? 0 : 1);  // dies holding: no release runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    bus->on = true;  // what the dead copy made of the switch
    auto next = hold();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->user_value(), user);
    next.reset();
    EXPECT_EQ(bus->on, user);
  }
}

// Programs the holder starts (the element helper, a browser) must not keep
// its share alive after it ends.
TEST_F(AccessibilitySwitchHold, AChildProcessDoesNotInheritTheHold) {
  bus->on = false;
  auto held = hold();
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "5";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  held.reset();
  EXPECT_FALSE(bus->on) << "the child counted as a holder";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
