// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "platform/fake/fake_app.hpp"

namespace tarvio::test {

// One command through the application's table, as the "settings" page sends
// it, answered on the fake main loop.
inline platform::Reply call_command(platform::fake::FakeApp& app, platform::fake::FakeMainLoop& loop,
                                    std::string name, nlohmann::json args = nlohmann::json::object()) {
  auto captured = std::make_shared<platform::fake::CapturedReply>();
  EXPECT_TRUE(tarvio::app::dispatch_command(
      app, {std::move(name), std::move(args), "settings", platform::fake::capturing_responder(captured)}));
  EXPECT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 1; }));
  auto replies = captured->snapshot();
  if (replies.empty()) return {false, nullptr, "no reply"};
  return replies[0];
}

}  // namespace tarvio::test
