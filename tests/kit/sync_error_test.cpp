// SPDX-License-Identifier: MIT
#include "velmora/sync_error.hpp"

#include <gtest/gtest.h>

namespace {

using velmora::sync_engine::SyncError;

// Pins the two text forms of SyncError and the rule that turns an HTTP status into an error. One
// table compares code() and user_text() with fixed strings, and the second test drives
// check_status() and from_status() with statuses from both sides of the success boundary.
TEST(SyncErrorTest, CodeAndUserTextOfEveryKind) {
  struct Case {
    SyncError error;
    const char* code;
    const char* user;
  };
  // The separator stays when the detail is empty, so io("") still ends in a colon and a space.
  const Case cases[] = {
      {SyncError::not_configured(), "sync_not_configured", "sync not configured (server/username/password missing)"},
      {SyncError::invalid_url("parse failed: empty host"), "sync_invalid_url: parse failed: empty host",
       "invalid server url: parse failed: empty host"},
      {SyncError::auth_failed(), "sync_auth_failed", "authentication failed (check username/app password)"},
      {SyncError::not_found(), "sync_not_found", "remote path not found"},
      {SyncError::network("timed out"), "sync_network: timed out", "network error: timed out"},
      {SyncError::server(503), "sync_server_error: HTTP 503", "server error (HTTP 503)"},
      {SyncError::io(""), "sync_io: ", "io error: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.user_text(), c.user);
    // Formatting must give the user text, not the code.
    EXPECT_EQ(fmt::format("{}", c.error), c.user);
  }
}

TEST(SyncErrorTest, StatusRule) {
  EXPECT_TRUE(velmora::sync_engine::check_status(201).has_value());
  EXPECT_TRUE(velmora::sync_engine::check_status(207).has_value());
  EXPECT_EQ(SyncError::from_status(401), SyncError::auth_failed());
  EXPECT_EQ(SyncError::from_status(403), SyncError::auth_failed());
  EXPECT_EQ(SyncError::from_status(404), SyncError::not_found());
  // A redirect (302) fails like any other status here, and 405 is an error at this level even
  // though ensure_dir() accepts it.
  for (std::uint16_t status : {302, 402, 405, 409, 500}) {
    EXPECT_EQ(velmora::sync_engine::check_status(status).error(), SyncError::server(status));
  }
}

}  // namespace
