// SPDX-License-Identifier: MIT
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support/env_guard.hpp"

namespace {

// The program's switches are taken once; a change reaches the modules only
// when the record is read again (main does it before any thread starts).
TEST(EnvSwitches, ReadOnceIntoTheRecordWhileSystemVariablesStayLive) {
  test_support::EnvGuard env;
  // EnvGuard's set() also refreshes the record, as the checks below see "1" without a call to
  // read_switches(). The plain setenv() calls change only the process environment, so the switch
  // keeps its old value until the record is read again.
  env.set("E2E_RECORD_TEST", "1");
  env.set("TV_RECORD_TEST", "ps");
  env.set("TARVIO_RECORD_SYSTEM_LIKE", "x");
  env.set("RECORD_TEST_HOME", "/home/a");
  ::setenv("E2E_RECORD_TEST", "0", 1);
  ::setenv("RECORD_TEST_HOME", "/home/b", 1);
  EXPECT_TRUE(platform::env_switch_on("E2E_RECORD_TEST"));
  EXPECT_EQ(platform::env_value("TV_RECORD_TEST"), "ps");
  // This name is not held in the record, so the later setenv() shows at once.
  EXPECT_EQ(platform::env_value("RECORD_TEST_HOME"), "/home/b");
  platform::read_switches();
  EXPECT_FALSE(platform::env_switch_on("E2E_RECORD_TEST"));
}

TEST(EnvSwitches, OnlyExactlyOneIsOnAndUnicodeRefusesBadBytes) {
  test_support::EnvGuard env;
  const struct {
    const char* value;
    bool on;
  } rows[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {" 1", false}};
  for (const auto& row : rows) {
    env.set("E2E_RECORD_TEST", row.value);
    EXPECT_EQ(platform::env_switch_on("E2E_RECORD_TEST"), row.on) << '"' << row.value << '"';
  }
  // The byte 0xFF never occurs in valid UTF-8. The default mode returns it as it is, while Unicode
  // mode gives nullopt, the same answer as for an unset variable.
  env.set("E2E_RECORD_TEST", "\xFF");
  EXPECT_EQ(platform::env_value("E2E_RECORD_TEST"), "\xFF");
  EXPECT_EQ(platform::env_value("E2E_RECORD_TEST", platform::EnvText::Unicode), std::nullopt);
  env.unset("E2E_RECORD_TEST");
  EXPECT_EQ(platform::env_value("E2E_RECORD_TEST"), std::nullopt);
}

}  // namespace
