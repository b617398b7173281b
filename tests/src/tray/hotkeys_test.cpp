// SPDX-License-Identifier: MIT
#include "tray/hotkeys.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/global_shortcuts_fake.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/process_log.hpp"

namespace {

using tarvio::core::config::HotkeySettings;
using tarvio::tray::hotkeys::Duplicates;
using tarvio::tray::hotkeys::HotkeyError;
using tarvio::tray::hotkeys::RegisterFailed;

// Registers sets of four hotkeys with a fake shortcut facility, presses their keys and compares
// the action names that reach the dispatch callback. Most of these tests register the defaults
// first and then a second set, because what counts is the state a refused second call leaves
// behind: duplicates keep the earlier four, a failed registration leaves none. The rest pin down
// the error text, the lower-casing and the start-up path, whose outcome is read back from a report
// file and the process log.
struct Fixture {
  platform::FakeGlobalShortcuts shortcuts;
  std::vector<std::string> dispatched;
  // Captures this, so a Fixture must stay where it was built: the callback of a copy would still
  // append to the list of the original.
  tarvio::tray::hotkeys::ActionDispatch dispatch = [this](std::string_view action) {
    dispatched.emplace_back(action);
  };
  auto reg(const HotkeySettings& hotkeys) { return tarvio::tray::hotkeys::register_hotkeys(shortcuts, hotkeys, dispatch); }
  void click(const char* accelerator) {
    shortcuts.press(accelerator);
    shortcuts.release(accelerator);
  }
};

// The braces fill HotkeySettings by position, and the two default arguments repeat its own
// defaults, so a case spells out just the keys it varies.
HotkeySettings with(std::string snip, std::string pin, std::string toggle_pins = "Shift+F3",
                    std::string click_through = "Alt+Shift+X") {
  return {std::move(snip), std::move(pin), std::move(toggle_pins), std::move(click_through)};
}

TEST(Hotkeys, EachPressDispatchesItsActionAndReleasesDoNothing) {
  Fixture f;
  ASSERT_TRUE(f.reg(HotkeySettings{}));
  f.click("F1");
  f.click("F3");
  f.click("Shift+F3");
  // Pressed and released in two steps, so the list can be compared while the key is still down and
  // its size checked again after the release.
  f.shortcuts.press("Alt+Shift+X");
  EXPECT_EQ(f.dispatched, (std::vector<std::string>{"snip", "pin", "toggle-pins", "toggle-click-through"}));
  f.shortcuts.release("Alt+Shift+X");
  EXPECT_EQ(f.dispatched.size(), 4u);
  // Registering the same set again succeeds: everything is released first.
  ASSERT_TRUE(f.reg(HotkeySettings{}));
  EXPECT_EQ(f.shortcuts.registered_count(), 4u);
}

TEST(Hotkeys, DuplicatesLeaveEarlierRegistrationsInForce) {
  // In each set two texts differ in letter case alone, such as "F1" and "f1"; the "ÄF1" pair
  // matches only if the folding goes beyond ASCII.
  for (const auto& hotkeys : {with("F1", "f1"), with("F5", "F6", "Shift+F3", "shift+F3"),
                              with("ÄF1", "äf1"), with("F2", "F4", "X", "x")}) {
    SCOPED_TRACE(hotkeys.snip + " " + hotkeys.pin + " " + hotkeys.togglePins + " " + hotkeys.toggleClickThrough);
    Fixture f;
    ASSERT_TRUE(f.reg(HotkeySettings{}));
    auto result = f.reg(hotkeys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HotkeyError{Duplicates{}});
    EXPECT_EQ(f.shortcuts.registered_count(), 4u);
    // F3 is the pin key of the first set, so its action shows that the old registrations still
    // work and are not merely counted.
    f.click("F3");
    EXPECT_EQ(f.dispatched, std::vector<std::string>{"pin"});
  }
}

TEST(Hotkeys, RegisterFailedNamesTheTextAndLeavesNothingRegistered) {
  struct Case {
    HotkeySettings hotkeys;
    std::string failed;
  };
  // "shift + f3" gets past the duplicate check because its spaces make the text differ from
  // "Shift+F3"; it fails later, when the same combination is registered a second time.
  const std::vector<Case> cases = {
      {with("F1", "F3", "Shift+Nope"), "Shift+Nope"},           // does not parse
      {with("F7", "F3"), "F7"},                                 // held by another program
      {with("F1", "F3", "Shift+F3", "shift + f3"), "shift + f3"},  // same combination, other spelling
      {with("F1", "F3", "Shift+F3", ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failed);
    Fixture f;
    f.shortcuts.hold_elsewhere("F7");
    ASSERT_TRUE(f.reg(HotkeySettings{}));
    auto result = f.reg(c.hotkeys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HotkeyError{RegisterFailed{c.failed}});
    EXPECT_EQ(f.shortcuts.registered_count(), 0u);
    EXPECT_TRUE(f.shortcuts.grabbed().empty());
    // F1 belonged to the set registered before the failure, so silence here shows that the old set
    // was released too.
    f.click("F1");
    EXPECT_TRUE(f.dispatched.empty());
  }
}

TEST(Hotkeys, DiagnosticForm) {
  EXPECT_EQ(tarvio::tray::hotkeys::diagnostic(Duplicates{}), "Duplicates");
  EXPECT_EQ(tarvio::tray::hotkeys::diagnostic(RegisterFailed{"F3"}), R"(RegisterFailed("F3"))");
  EXPECT_EQ(tarvio::tray::hotkeys::diagnostic(RegisterFailed{"a\"b\\c\nd\x01é'"}),
            R"(RegisterFailed("a\"b\\c\nd\u{1}é'"))");
}

TEST(Hotkeys, LowerCaseCoversUnicode) {
  EXPECT_EQ(tarvio::tray::hotkeys::lower_case("Shift+F3"), "shift+f3");
  EXPECT_EQ(tarvio::tray::hotkeys::lower_case("ÄΔ+Ж"), "äδ+ж");
  // The literal is split because A is a hex digit and would otherwise be read as part of \xff. The
  // invalid byte is kept, and the letter after it is still lowered.
  EXPECT_EQ(tarvio::tray::hotkeys::lower_case("bad\xff" "A"), "bad\xff" "a");
}

TEST(Hotkeys, StartupFailureIsLoggedAndReportedNotFatal) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("E2E_REPORT", (dir / "report.jsonl").string());
  process_log::folder();

  Fixture f;
  f.shortcuts.hold_elsewhere("F3");
  // F3 is held elsewhere, so this set succeeds by using F4 for pin; the defaults in the next call
  // need F3 and fail.
  EXPECT_TRUE(tarvio::tray::hotkeys::register_at_startup(f.shortcuts, with("F1", "F4"), f.dispatch));
  EXPECT_FALSE(tarvio::tray::hotkeys::register_at_startup(f.shortcuts, HotkeySettings{}, f.dispatch));
  EXPECT_EQ(f.shortcuts.registered_count(), 0u);

  auto report = test_support::read_file(dir / "report.jsonl");
  EXPECT_NE(report.find(R"("event":"ready","hotkeyOk":true})"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("event":"ready","hotkeyOk":false})"), std::string::npos) << report;

  auto log = process_log::wait_for(R"(err=RegisterFailed("F3"))");
  EXPECT_NE(log.find(R"(ERROR tarvio_app_lib: hotkey registration failed err=RegisterFailed("F3"))"),
            std::string::npos)
      << log;
}

}  // namespace
