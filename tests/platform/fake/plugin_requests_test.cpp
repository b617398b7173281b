// SPDX-License-Identifier: MIT
#include "platform/plugin_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/fake/fake_app.hpp"

namespace platform {
namespace {

// The application's table is tested with the generated context; here a
// stand-in admits everything from "settings" and only event listening from
// "overlay-*", refusing the rest with a text of its own.
Result<void> stand_in_access(std::string_view label, std::string_view plugin, std::string_view command) {
  // The label decides first: settings passes with any plug-in and command, while overlay-2 passes
  // for event.listen alone.
  if (label == "settings") return {};
  if (label.starts_with("overlay-") && plugin == "event" && command == "listen") return {};
  return fail(ErrorCode::InvalidArgument, fmt::format("refused {}.{} from {}", plugin, command, label));
}

TEST(PluginAccess, ListeningFollowsTheDecision) {
  EXPECT_TRUE(may_listen(stand_in_access, "settings"));
  EXPECT_TRUE(may_listen(stand_in_access, "overlay-2"));
  EXPECT_FALSE(may_listen(stand_in_access, "pin-host"));
  // An empty PluginAccess counts as no decision, and then even settings may not listen.
  EXPECT_FALSE(may_listen(PluginAccess{}, "settings"));
}

// Sends requests to a fake application as if from a window's page and catches the replies. A test
// can replace access before a send to change what is admitted.
struct Requests : ::testing::Test {
  fake::FakeMainLoop loop;
  fake::FakeApp app;
  std::shared_ptr<fake::CapturedReply> captured = std::make_shared<fake::CapturedReply>();
  PluginAccess access = stand_in_access;

  // Sends one request and returns its reply. The window is built on the first use of a label and
  // found again later, so state that a test sets on it lasts between sends. The JSON arguments
  // default to an empty object.
  Reply send(const std::string& label, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    WindowOptions options;
    options.label = label;
    if (!app.window(label)) (void)app.build_window(options);
    CommandRequest request{name, std::move(args), label, fake::capturing_responder(captured)};
    handle_plugin_request(app, *app.window(label), request, access);
    // An answer may be waiting on the main loop, so the loop is drained before the replies are
    // read.
    loop.drain();
    auto replies = captured->snapshot();
    // Cleared so that the next send finds its own reply at index 0. If no reply came, at(0) throws
    // and the test fails there.
    captured->replies.clear();
    return replies.at(0);
  }
};

TEST_F(Requests, RefusedRequestsNameTheCommand) {
  auto reply = send("pin-host", "plugin:event|listen", {{"event", "x"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "refused event.listen from pin-host");
  // Without a bar there is no plug-in and command to tell apart, so the name is reported as not
  // found, even for a window that is admitted everything.
  EXPECT_EQ(send("settings", "plugin:nonsense").error, "Command plugin:nonsense not found");
  // Without a decision nothing is admitted.
  access = nullptr;
  EXPECT_EQ(send("settings", "plugin:window|minimize").error, "window.minimize not allowed on window `settings`");
  // A refused request must stop before the window: minimize left no trace among its operations.
  EXPECT_TRUE(app.fake_window("settings")->taken_operations().empty());
}

TEST_F(Requests, SettingsWindowRequestsReachItsWindow) {
  EXPECT_TRUE(send("settings", "plugin:window|toggle_maximize").ok);
  auto maximized = send("settings", "plugin:window|is_maximized");
  ASSERT_TRUE(maximized.ok);
  EXPECT_EQ(maximized.value, true);
  EXPECT_TRUE(send("settings", "plugin:window|start_dragging").ok);
  // Queries are recorded as well as changes, in the order they were sent.
  EXPECT_EQ(app.fake_window("settings")->taken_operations(),
            (std::vector<std::string>{"toggle_maximize", "is_maximized", "start_dragging"}));
}

TEST_F(Requests, EmitAndDeepLinkAndMissingUpdater) {
  EXPECT_TRUE(send("settings", "plugin:event|emit", {{"event", "e"}, {"payload", 1}}).ok);
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "e");
  // The pending deep-link plug-in answers successfully with null when there is no link. No updater
  // is added, so its request is refused as not available.
  app.plugins().add(create_pending_deep_link());
  auto link = send("settings", "plugin:deep-link|get_current");
  ASSERT_TRUE(link.ok);
  EXPECT_TRUE(link.value.is_null());
  EXPECT_EQ(send("settings", "plugin:updater|check").error, "updater.check is not available in this build");
}

// Every request the access table may admit is answered by its own operation,
// or refused with a text that names it; none borrows another's answer.
TEST_F(Requests, EachWindowRequestGetsItsOwnAnswerOrAnErrorNamingIt) {
  send("settings", "plugin:window|is_maximized");  // builds the window
  auto window = app.fake_window("settings");
  window->maximized = true;
  window->minimized = false;
  window->focused = true;
  window->visible = false;
  window->always_on_top = false;
  window->scale = 1.5;
  window->position = {3, 4};
  window->size = {30, 40};
  app.cursor = {5, 6};
  using nlohmann::json;
  // Position, size and cursor have different numbers, such as 3, 4 against 5, 6, so an answer
  // taken from the wrong operation shows up.
  const std::pair<const char*, json> answers[] = {
      {"is_maximized", true},
      {"is_minimized", false},
      {"is_focused", true},
      {"is_visible", false},
      {"is_always_on_top", false},
      {"scale_factor", 1.5},
      {"outer_position", {{"x", 3}, {"y", 4}}},
      {"outer_size", {{"width", 30}, {"height", 40}}},
      {"cursor_position", {{"x", 5}, {"y", 6}}},
      {"current_monitor", {{"name", "FAKE-1"}, {"position", {{"x", 0}, {"y", 0}}},
                           {"size", {{"width", 1920}, {"height", 1080}}}, {"scaleFactor", 1.5}}},
  };
  for (const auto& [command, expected] : answers) {
    auto reply = send("settings", std::string("plugin:window|") + command);
    ASSERT_TRUE(reply.ok) << command << ": " << reply.error;
    // Going through text turns the reply into a plain nlohmann::json, the type the table holds.
    EXPECT_EQ(json::parse(reply.value.dump()), expected) << command;
  }
  for (const char* name : {"window|inner_size", "window|title", "window|is_fullscreen", "window|theme",
                           "window|available_monitors", "event|emit_to", "app|version", "menu|new",
                           "process|kill", "deep-link|register"}) {
    std::string dotted = name;
    // Requests separate plug-in and command with a bar, error texts with a dot: window|title is
    // reported as window.title.
    std::replace(dotted.begin(), dotted.end(), '|', '.');
    auto reply = send("settings", std::string("plugin:") + name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.error, dotted + " is not available in this build");
  }
  // An argument of the wrong type is an error too, not an exception.
  EXPECT_EQ(send("settings", "plugin:event|emit", {{"event", 5}}).error.rfind("invalid args for event.emit", 0), 0u);
}

}  // namespace
}  // namespace platform
