// SPDX-License-Identifier: MIT
#include "platform/include/plugin_requests.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"

namespace platform {
namespace {

TEST(PluginAccess, TableByWindowLabel) {
  struct Case {
    const char* label;
    const char* plugin;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"settings", "window", "start_dragging", true}, {"settings", "window", "minimize", true},
      {"settings", "process", "restart", true},       {"settings", "deep-link", "get_current", true},
      {"settings", "event", "listen", true},          {"settings", "updater", "check", true},
      {"settings", "clipboard", "write_text", false}, {"settings", "opener", "open_url", false},
      {"settings", "window", "close", false},         {"overlay-1", "event", "listen", true},
      {"overlay-2", "event", "unlisten", true},       {"overlay-1", "event", "emit", false},
      {"overlay-1", "window", "minimize", false},     {"pin-host", "event", "listen", false},
      {"tray-menu", "window", "minimize", false},     {"print", "process", "exit", false},
      {"Settings", "window", "minimize", false},      {"overlay", "event", "listen", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plugin_request_allowed(c.label, c.plugin, c.command), c.allowed)
        << c.label << " " << c.plugin << "|" << c.command;
  }
}

struct Requests : ::testing::Test {
  fake::FakeMainLoop loop;
  fake::FakeApp app;
  std::shared_ptr<fake::CapturedReply> captured = std::make_shared<fake::CapturedReply>();

  Reply send(const std::string& label, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    WindowOptions options;
    options.label = label;
    if (!app.window(label)) (void)app.build_window(options);
    CommandRequest request{name, std::move(args), label, fake::capturing_responder(captured)};
    handle_plugin_request(app, *app.window(label), request);
    loop.drain();
    auto replies = captured->snapshot();
    captured->replies.clear();
    return replies.at(0);
  }
};

TEST_F(Requests, RefusedRequestsNameTheCommand) {
  auto reply = send("pin-host", "plugin:event|listen", {{"event", "x"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "event.listen not allowed on window `pin-host`");
  EXPECT_EQ(send("settings", "plugin:nonsense").error, "Command plugin:nonsense not found");
}

TEST_F(Requests, SettingsWindowRequestsReachItsWindow) {
  EXPECT_TRUE(send("settings", "plugin:window|toggle_maximize").ok);
  auto maximized = send("settings", "plugin:window|is_maximized");
  ASSERT_TRUE(maximized.ok);
  EXPECT_EQ(maximized.value, true);
  EXPECT_TRUE(send("settings", "plugin:window|start_dragging").ok);
  EXPECT_EQ(app.fake_window("settings")->taken_operations(),
            (std::vector<std::string>{"toggle_maximize", "is_maximized", "start_dragging"}));
}

TEST_F(Requests, EmitAndDeepLinkAndMissingUpdater) {
  EXPECT_TRUE(send("settings", "plugin:event|emit", {{"event", "e"}, {"payload", 1}}).ok);
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "e");
  app.plugins().add(create_pending_deep_link());
  auto link = send("settings", "plugin:deep-link|get_current");
  ASSERT_TRUE(link.ok);
  EXPECT_TRUE(link.value.is_null());
  EXPECT_EQ(send("settings", "plugin:updater|check").error, "updater is not available in this build");
}

}  // namespace
}  // namespace platform
