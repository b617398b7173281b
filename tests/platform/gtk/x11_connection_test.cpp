// SPDX-License-Identifier: MIT
// GoogleTest first: Xlib defines macros such as None that clash with it.
#include <gtest/gtest.h>

#include "platform/gtk/x11_connection.hpp"

#include "platform/window_list.hpp"

namespace {

TEST(X11ErrorTrap, RecordsProtocolErrorsInsteadOfExiting) {
  auto display = platform::x11::open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  const Window bogus = 0x7ffffff0;
  {
    platform::x11::ErrorTrap trap(d);
    XWindowAttributes attributes;
    EXPECT_FALSE(XGetWindowAttributes(d, bogus, &attributes));
    EXPECT_EQ(trap.sync_error(), BadWindow);
  }
  {
    platform::x11::ErrorTrap trap(d);
    XMapWindow(d, bogus);  // asynchronous: seen at the next round trip
    EXPECT_EQ(trap.sync_error(), BadWindow);
  }
  platform::x11::ErrorTrap clean(d);
  EXPECT_EQ(clean.sync_error(), 0);
}

TEST(X11ErrorTrap, WindowsThatVanishDuringAWalkComeBackInvisible) {
  auto display = platform::x11::open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  auto list = platform::create_window_list();
  // Create and destroy windows while walking: every walk completes.
  for (int round = 0; round < 20; ++round) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, w);
    XFlush(d);
    auto walk = list->top_level_windows(2048);
    XDestroyWindow(d, w);
    XSync(d, False);  // destroyed on the server before the next walk
    walk = list->top_level_windows(2048);
    // The window manager's list may still name it for a moment: then it
    // comes back as not visible.
    for (const auto& facts : walk) {
      if (facts.handle == w) {
        EXPECT_FALSE(facts.visible);
      }
    }
  }
}

}  // namespace
