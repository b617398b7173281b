// SPDX-License-Identifier: MIT
#include "tray/tray.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/tray_icon_fake.hpp"
#include "test_support/process_log.hpp"

namespace {

using platform::TrayButton;
using platform::TrayButtonState;
using platform::TrayEventKind;
using platform::TrayIconEvent;

// Drives the tray icon through a fake facility and the menu commands through plain callbacks, and
// turns every callback into a line of text, so that one comparison checks what ran, how often and
// in which order. An icon must be built before events can be sent to it under the name
// "main-tray". Pressing a button acts at once, while releases, double-click events and pointer
// movement do nothing. Menu commands match their exact text, and those that lead to a dispatch
// hide the menu first.
struct Calls {
  std::vector<std::string> log;
  // Both callbacks point at this Calls, so it must outlive the last event sent to an icon built
  // with them. The menu line carries press.x, which shows that the event itself was handed on.
  tarvio::tray::TrayActions actions() {
    return {[this](std::string_view action) { log.push_back("dispatch " + std::string(action)); },
            [this](const TrayIconEvent& press) { log.push_back("menu at " + std::to_string(press.x)); }};
  }
};

// The fixed numbers are the position and the time of the event; 40 is the x that comes back as
// "menu at 40".
TrayIconEvent event(TrayEventKind kind, TrayButton button, TrayButtonState state) {
  return {kind, button, state, 40, 7, 1234};
}

TEST(Tray, BuildsOneIconWithTheEmbeddedImage) {
  platform::FakeTrayIcon facility;
  Calls calls;
  ASSERT_TRUE(tarvio::tray::build_tray_icon(facility, calls.actions()));
  ASSERT_EQ(facility.icons().size(), 1u);
  const auto& icon = facility.icons().at("main-tray");
  EXPECT_EQ(icon.tooltip, "Tarvio");
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  auto png = tarvio::tray::icon_png();
  // A PNG starts with 8 signature bytes and 8 bytes of chunk length and type; width and height
  // fill bytes 16 to 23, so the bit depth is byte 24.
  EXPECT_EQ(png[24], 8);   // bit depth
  EXPECT_EQ(png[25], 6);   // RGBA
  EXPECT_EQ(png[28], 0);   // not interlaced

  // A second build while the icon exists is refused; the rebuild replaces it.
  EXPECT_FALSE(tarvio::tray::build_tray_icon(facility, calls.actions()));
  tarvio::tray::rebuild_tray_icon(facility, calls.actions());
  tarvio::tray::rebuild_tray_icon(facility, calls.actions());
  EXPECT_EQ(facility.icons().size(), 1u);
  // The first build and the two rebuilds make three adds; the refused build does not count.
  EXPECT_EQ(facility.adds(), 3);
}

TEST(Tray, OnlyPressesAct) {
  struct Case {
    TrayIconEvent event;
    std::vector<std::string> expected;
  };
  // The events other than clicks are sent with the state Down, so it must be their kind that keeps
  // them from acting.
  const std::vector<Case> cases = {
      {event(TrayEventKind::Click, TrayButton::Left, TrayButtonState::Down), {"dispatch snip"}},
      {event(TrayEventKind::Click, TrayButton::Left, TrayButtonState::Up), {}},
      {event(TrayEventKind::Click, TrayButton::Right, TrayButtonState::Down), {"menu at 40"}},
      {event(TrayEventKind::Click, TrayButton::Right, TrayButtonState::Up), {}},
      {event(TrayEventKind::Click, TrayButton::Middle, TrayButtonState::Down), {"dispatch pin"}},
      {event(TrayEventKind::Click, TrayButton::Middle, TrayButtonState::Up), {}},
      {event(TrayEventKind::DoubleClick, TrayButton::Left, TrayButtonState::Down), {}},
      {event(TrayEventKind::Enter, TrayButton::Left, TrayButtonState::Down), {}},
      {event(TrayEventKind::Move, TrayButton::Left, TrayButtonState::Down), {}},
      {event(TrayEventKind::Leave, TrayButton::Right, TrayButtonState::Down), {}},
  };
  platform::FakeTrayIcon facility;
  Calls calls;
  ASSERT_TRUE(tarvio::tray::build_tray_icon(facility, calls.actions()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // One icon and one log serve all cases, so the lines of the case before have to go first.
    calls.log.clear();
    ASSERT_TRUE(facility.emit("main-tray", cases[i].event));
    EXPECT_EQ(calls.log, cases[i].expected);
  }
}

TEST(Tray, DoubleClickActsOncePerPress) {
  platform::FakeTrayIcon facility;
  Calls calls;
  ASSERT_TRUE(tarvio::tray::build_tray_icon(facility, calls.actions()));
  // This is the order of events in a double click. The two Click presses give two snips; if
  // DoubleClick acted as well, there would be three.
  for (auto [kind, state] : {std::pair{TrayEventKind::Click, TrayButtonState::Down},
                             std::pair{TrayEventKind::Click, TrayButtonState::Up},
                             std::pair{TrayEventKind::Click, TrayButtonState::Down},
                             std::pair{TrayEventKind::DoubleClick, TrayButtonState::Down},
                             std::pair{TrayEventKind::Click, TrayButtonState::Up}}) {
    facility.emit("main-tray", event(kind, TrayButton::Left, state));
  }
  EXPECT_EQ(calls.log, (std::vector<std::string>{"dispatch snip", "dispatch snip"}));
}

TEST(Tray, TrayCommandTable) {
  struct Case {
    const char* action;
    std::vector<std::string> expected;
  };
  // "quit" exits without hiding, and an unknown text does not even hide the menu. Neither case nor
  // spaces are forgiven: "Quit" and " quit" run nothing.
  const std::vector<Case> cases = {
      {"quit", {"exit 0"}},
      {"hide", {"hide"}},
      {"snip", {"hide", "dispatch snip"}},
      {"pin", {"hide", "dispatch pin"}},
      {"toggle-pins", {"hide", "dispatch toggle-pins"}},
      {"toggle-click-through", {"hide", "dispatch toggle-click-through"}},
      {"preferences", {"hide", "dispatch preferences"}},
      {"Quit", {}},
      {" quit", {}},
      {"", {}},
      {"settings", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::vector<std::string> log;
    // The ports are filled by position: exit, hide, dispatch. All three write to the same log,
    // which is how the table can demand "hide" before "dispatch snip".
    tarvio::tray::TrayCommandPorts ports{
        [&](int code) { log.push_back("exit " + std::to_string(code)); },
        [&] { log.push_back("hide"); },
        [&](std::string_view action) { log.push_back("dispatch " + std::string(action)); }};
    tarvio::tray::run_tray_command(c.action, ports);
    EXPECT_EQ(log, c.expected);
  }
}

TEST(Tray, MissingHostIsLoggedAndFailedRebuildLeavesNoIcon) {
  process_log::folder();
  platform::FakeTrayIcon facility;
  // A missing host is no error: the build still succeeds and the icon is kept, with just an INFO
  // line in the log.
  facility.set_host_present(false);
  Calls calls;
  ASSERT_TRUE(tarvio::tray::build_tray_icon(facility, calls.actions()));
  EXPECT_EQ(facility.icons().size(), 1u);

  // The rebuild takes the old icon away before it adds the new one, so a refused add leaves none
  // at all.
  facility.refuse_next_add();
  tarvio::tray::rebuild_tray_icon(facility, calls.actions());
  EXPECT_TRUE(facility.icons().empty());

  // Each port fails the test when called, so an unknown action must end in log lines alone.
  tarvio::tray::run_tray_command("Quit", {[](int) { FAIL(); }, [] { FAIL(); }, [](std::string_view) { FAIL(); }});
  // Waits for a text caused by the last call above, then looks for the lines of the earlier steps
  // in the same log.
  auto log = process_log::wait_for("unknown tray menu action action=Quit");
  EXPECT_NE(log.find(" INFO tarvio_app_lib::tray: no notification area host"), std::string::npos) << log;
  EXPECT_NE(log.find(" ERROR tarvio_app_lib::tray: tray recreate failed err=tray icon refused"),
            std::string::npos) << log;
  EXPECT_NE(log.find(" INFO tarvio_app_lib::commands: tray menu command action=Quit"), std::string::npos) << log;
  EXPECT_NE(log.find(" WARN tarvio_app_lib::commands: unknown tray menu action action=Quit"), std::string::npos)
      << log;
}

}  // namespace
