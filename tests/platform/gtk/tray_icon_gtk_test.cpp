// SPDX-License-Identifier: MIT
// GtkStatusIcon in a real notification area: trayer as the host, xdotool
// clicking on the icon.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tray_icon.hpp"
#include "tray/tray.hpp"
#include "x11_test_session.hpp"

namespace {

using platform::TrayButton;
using platform::TrayButtonState;
using platform::TrayEventKind;
using platform::TrayIconEvent;

// A small opaque 16 x 16 PNG is enough for the facility.
std::string tiny_png() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff,
      0x61, 0x00, 0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe0, 0x12, 0x91, 0xfb,
      0x4f, 0x09, 0x66, 0x18, 0x35, 0x60, 0xd4, 0x80, 0x51, 0x03, 0x86, 0x8b, 0x01, 0x00, 0x8c, 0xf2,
      0x3b, 0x10, 0x08, 0x06, 0x1f, 0x20, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
      0x60, 0x82};
  // The length is passed explicitly because the data holds zero bytes, the first at the ninth
  // place, where a plain C string would end.
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

// Turns an event into short text so that whole sequences compare as lists: a left DoubleClick in
// state Down reads "double left down". A button that is neither left nor right reads "middle".
std::string describe(const TrayIconEvent& event) {
  std::string text = event.kind == TrayEventKind::DoubleClick ? "double " : "";
  text += event.button == TrayButton::Left ? "left" : event.button == TrayButton::Right ? "right" : "middle";
  text += event.state == TrayButtonState::Down ? " down" : " up";
  return text;
}

// Helper hands the first entry to execv, which does not search PATH, so it must be the full path.
std::vector<std::string> trayer_argv() {
  // A 32 x 32 panel in the top-left corner: the icon fills it.
  return {"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "32",
          "--height", "32", "--SetDockType", "false"};
}

// GDK must be open before the facility is created, hence the order in SetUp. The X server is
// shared by the tests of one process, but each test starts its own host as a local Helper, which
// ends with the test body.
class TrayIconGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x11_test::open_gdk());
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/trayer")) << "install the Debian package trayer";
    tray = platform::create_tray_icon();
  }
  std::unique_ptr<platform::TrayIconFacility> tray;
  std::vector<std::string> events;
  platform::TrayEventHandler recording() {
    return [this](const TrayIconEvent& event) { events.push_back(describe(event)); };
  }
};

TEST_F(TrayIconGtk, WithoutHostTheIconWaitsInvisiblyAndAppearsWithOne) {
  // Holds only while no host runs, so this test starts one after adding the icon, where the others
  // start it first.
  ASSERT_FALSE(tray->host_present());
  ASSERT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
  EXPECT_FALSE(tray->shown("main-tray"));

  x11_test::Helper host(trayer_argv());
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->host_present() && tray->shown("main-tray"); }));
}

TEST_F(TrayIconGtk, ButtonsOfEachKindReachTheHandler) {
  x11_test::Helper host(trayer_argv());
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->host_present(); }));
  ASSERT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->shown("main-tray"); }));

  // 16,16 is the middle of the 32 x 32 panel. Each click gives a press and a release, so two
  // clicks make four events.
  ASSERT_TRUE(x11_test::xdotool("mousemove 16 16 click 3 click 2"));
  // Waits for at least four, so a surplus event shows up in the comparison below instead of as a
  // timeout.
  ASSERT_TRUE(x11_test::pump_until([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"right down", "right up", "middle down", "middle up"}));

  events.clear();
  // The pointer is still on the icon. GDK reports the second press of a double click twice, as a
  // press and then as a double click, so two clicks make five events.
  ASSERT_TRUE(x11_test::xdotool("click --repeat 2 --delay 40 1"));
  ASSERT_TRUE(x11_test::pump_until([&] { return events.size() >= 5; }));
  EXPECT_EQ(events,
            (std::vector<std::string>{"left down", "left up", "left down", "double left down", "left up"}));
}

TEST_F(TrayIconGtk, ApplicationIconDispatchesOnPressesOnly) {
  x11_test::Helper host(trayer_argv());
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->host_present(); }));
  std::vector<std::string> calls;
  tarvio::tray::TrayActions actions{
      [&](std::string_view action) { calls.push_back(std::string(action)); },
      [&](const TrayIconEvent& press) {
        calls.push_back("menu");
        // The menu needs the time of the real press; zero is what GDK uses for "no time known".
        EXPECT_NE(press.time, 0u);
        // 16 give or take 16 is 0 to 32, the extent of the panel in the corner of the screen.
        EXPECT_NEAR(press.x, 16, 16);
        EXPECT_NEAR(press.y, 16, 16);
      }};
  ASSERT_TRUE(tarvio::tray::build_tray_icon(*tray, actions));
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->shown("main-tray"); }));

  // Each click is a press and a release; the double click adds one more
  // event. The last middle click marks the end: nothing else may come first.
  ASSERT_TRUE(x11_test::xdotool("mousemove 16 16 click 1 click 3 click --repeat 2 --delay 40 1 click 2"));
  ASSERT_TRUE(x11_test::pump_until([&] { return !calls.empty() && calls.back() == "pin"; }));
  // Five presses give five calls, though the clicks make eleven events: the five releases and the
  // one double click add nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{"snip", "menu", "snip", "snip", "pin"}));
}

// Viewable windows of this title anywhere under `window`.
int count_viewable(Display* display, Window window, const char* title) {
  int count = 0;
  char* name = nullptr;
  XWindowAttributes attributes;
  if (XFetchName(display, window, &name) && name != nullptr) {
    // Viewable means that the window and all its ancestors are mapped. The width check leaves out
    // windows a single pixel wide.
    if (std::string(name) == title && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable && attributes.width > 1) {
      ++count;
    }
    XFree(name);
  }
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int n = 0;
  // A window that has gone makes the query fail and adds nothing to the count.
  if (XQueryTree(display, window, &root_return, &parent_return, &children, &n)) {
    // Searches the whole tree, since the host embeds the icon inside its own window and not
    // directly under the root.
    for (unsigned int i = 0; i < n; ++i) count += count_viewable(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return count;
}

TEST_F(TrayIconGtk, RebuildingTwiceLeavesOneIconInTheHost) {
  x11_test::Helper host(trayer_argv());
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->host_present(); }));
  ASSERT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
  ASSERT_TRUE(x11_test::pump_until([&] { return tray->shown("main-tray"); }));
  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    // add() refuses an id in use, so the old icon has to be removed first.
    ASSERT_TRUE(tray->remove("main-tray"));
    ASSERT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
    ASSERT_TRUE(x11_test::pump_until([&] { return tray->shown("main-tray"); }));
  }
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int viewable = 0;
  // Polled, because the server may still show an old icon, or not yet the new one, for a moment.
  // `viewable` lives outside the lambda so that the message can print the last count.
  EXPECT_TRUE(x11_test::pump_until([&] {
    viewable = count_viewable(display, DefaultRootWindow(display), "Tarvio");
    return viewable == 1;
  })) << viewable << " icons shown";
  XCloseDisplay(display);
}

TEST_F(TrayIconGtk, BrokenImageOrTakenIdIsRefused) {
  auto broken = tray->add({"main-tray", "not a png", "Tarvio"}, recording());
  ASSERT_FALSE(broken);
  // A refused image must leave no entry behind, or the add below would find the id taken.
  EXPECT_FALSE(tray->contains("main-tray"));

  ASSERT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
  EXPECT_FALSE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
  EXPECT_TRUE(tray->remove("main-tray"));
  // The refused second add left one icon, so one remove takes it away, the next finds nothing, and
  // the id is free again.
  EXPECT_FALSE(tray->remove("main-tray"));
  EXPECT_TRUE(tray->add({"main-tray", tiny_png(), "Tarvio"}, recording()));
}

}  // namespace
