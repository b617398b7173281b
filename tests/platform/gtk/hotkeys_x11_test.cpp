// SPDX-License-Identifier: MIT
// The settings hotkeys on the real X11 grabs: the start-up step with another
// program holding a key, and each default accelerator typed with xdotool.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "velmora/logging.hpp"
#include "platform/global_shortcuts.hpp"
#include "tray/hotkeys.hpp"
#include "x11_test_session.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

// Polls for up to ten seconds until the needle shows up, pumping between checks. On a timeout it
// still returns the last text read, so the caller's failure message can print what was logged.
std::string wait_for_log(const std::filesystem::path& folder, std::string_view needle) {
  std::string text;
  x11_test::pump_until([&] {
    // The folder may not exist yet on early polls, and directory_iterator throws on a missing
    // path.
    if (std::filesystem::exists(folder)) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        text = test_support::read_file(entry.path());
      }
    }
    return text.find(needle) != std::string::npos;
  }, std::chrono::seconds(10));
  return text;
}

TEST(HotkeysX11, KeyHeldByAnotherProgramAtStartup) {
  ASSERT_TRUE(x11_test::open_gdk());
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("E2E_REPORT", (dir / "report.jsonl").string());
  velmora::logging::init(dir / "logs", "tarvio_app_lib=info,frontend=info");

  x11_test::OtherClient other;
  ASSERT_TRUE(other.connected());
  // X11 lets one client hold a given key and modifier pair, so this grab of plain F3 makes the
  // later registration of F3 fail.
  ASSERT_TRUE(other.grab(XK_F3, 0));
  auto shortcuts = platform::create_global_shortcuts();
  std::vector<std::string> dispatched;
  bool ok = tarvio::tray::hotkeys::register_at_startup(*shortcuts, {}, [&](std::string_view action) {
    dispatched.emplace_back(action);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(shortcuts->registered_count(), 0u);
  // F1 went through before F3 failed; it must have been given back.
  EXPECT_TRUE(other.grab(XK_F1, 0));

  // Read once without waiting, so the report has to be on disk by the time register_at_startup
  // returns; the log below is polled instead.
  auto report = test_support::read_file(dir / "report.jsonl");
  // The closing brace in the needle pins hotkeyOk as the last field of the event.
  EXPECT_NE(report.find(R"("event":"ready","hotkeyOk":false})"), std::string::npos) << report;
  auto log = wait_for_log(dir / "logs", "hotkey registration failed");
  EXPECT_NE(log.find(R"(hotkey registration failed err=RegisterFailed("F3"))"), std::string::npos) << log;
}

TEST(HotkeysX11, DefaultAcceleratorsDispatchTheirActions) {
  ASSERT_TRUE(x11_test::open_gdk());
  auto shortcuts = platform::create_global_shortcuts();
  std::vector<std::string> dispatched;
  ASSERT_TRUE(tarvio::tray::hotkeys::register_hotkeys(*shortcuts, {}, [&](std::string_view action) {
    dispatched.emplace_back(action);
  }));
  // F3 is sent both bare and with Shift, so the modifiers must be matched for "pin" and
  // "toggle-pins" to come out separately.
  ASSERT_TRUE(x11_test::xdotool("key F1 key F3 key shift+F3 key alt+shift+x"));
  // Key events arrive asynchronously, so pump until four actions are in; the comparison below then
  // checks their order too.
  ASSERT_TRUE(x11_test::pump_until([&] { return dispatched.size() == 4; }));
  EXPECT_EQ(dispatched, (std::vector<std::string>{"snip", "pin", "toggle-pins", "toggle-click-through"}));
}

}  // namespace
