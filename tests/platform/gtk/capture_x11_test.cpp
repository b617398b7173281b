// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/gtk/screen_capture_x11.hpp"
#include "platform/monitors.hpp"
#include "x11_test_support.hpp"

namespace {

constexpr auto kBlack = platform::ScreenCapture::OffScreen::Black;
constexpr auto kRefuse = platform::ScreenCapture::OffScreen::Refuse;

struct RootSize {
  int width, height;
};

RootSize root_size() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {0, 0};
  RootSize size{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  XCloseDisplay(d);
  return size;
}

class RedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    x11_test::require_program("xsetroot", "x11-xserver-utils");
    int status = -1;
    x11_test::run("xsetroot -solid '#ff0000'", &status);
    ASSERT_EQ(status, 0);
    size_ = root_size();
    ASSERT_GT(size_.width, 64);
  }
  RootSize size_{};
};

// The bottom-right corner: the window manager places the tests' windows
// elsewhere, so the root shows through there.
TEST_F(RedRoot, CaptureOfTheRootIsOpaqueRedWithBothMethods) {
  for (bool shm : {true, false}) {
    auto capture = platform::create_x11_screen_capture(shm);
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(capture->capture(size_.width - 16, size_.height - 16, 16, 16, kRefuse, rgba)) << "shm " << shm;
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      ASSERT_EQ(rgba[i], 255) << "shm " << shm << " at " << i / 4;
      ASSERT_EQ(rgba[i + 1], 0);
      ASSERT_EQ(rgba[i + 2], 0);
      ASSERT_EQ(rgba[i + 3], 255);
    }
  }
}

TEST_F(RedRoot, RegionHalfOutsideTheScreenIsBlackOutside) {
  auto capture = platform::create_screen_capture();
  std::vector<std::uint8_t> rgba;
  // Twice: the second call reuses the shared segment with another size.
  for (int round = 0; round < 2; ++round) {
    const std::uint32_t w = 20 + round * 4, h = 10;
    ASSERT_TRUE(capture->capture(size_.width - w / 2, size_.height - h, w, h, kBlack, rgba));
    ASSERT_EQ(rgba.size(), std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
        std::uint8_t red = x < w / 2 ? 255 : 0;
        ASSERT_EQ(p[0], red) << x << "," << y;
        ASSERT_EQ(p[1], 0);
        ASSERT_EQ(p[2], 0);
        ASSERT_EQ(p[3], 255);
      }
    }
  }
  // Entirely off screen, left and above: black, not a failure.
  ASSERT_TRUE(capture->capture(-100, -100, 8, 8, kBlack, rgba));
  for (std::size_t i = 0; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i] + rgba[i + 1] + rgba[i + 2], 0);
  // A display's picture is all screen or a failure.
  EXPECT_FALSE(capture->capture(size_.width - 10, 0, 20, 10, kRefuse, rgba));
  EXPECT_FALSE(capture->capture(-1, 0, 20, 10, kRefuse, rgba));
  EXPECT_TRUE(capture->capture(size_.width - 20, size_.height - 10, 20, 10, kRefuse, rgba));
}

// A picture read in pieces is checked against what was drawn meanwhile (by
// another client, here on the root): only drawing that touches the
// rectangle counts, and without a watch nothing can be told.
TEST_F(RedRoot, WatchTellsWhetherDrawingTouchedTheRectangle) {
  auto capture = platform::create_screen_capture();
  const int w = size_.width, h = size_.height;
  EXPECT_TRUE(capture->changed_since_watch(w - 16, h - 16, 16, 16)) << "no watch: cannot tell";

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  GC gc = XCreateGC(other, DefaultRootWindow(other), 0, nullptr);
  XSetForeground(other, gc, 0x0000ff);
  struct Case {
    const char* name;
    bool draw;
    int x, y;  // the watched 16 × 16 rectangle; the drawing is at (w - 8, h - 8)
    bool changed;
  } cases[] = {
      {"nothing drawn", false, w - 16, h - 16, false},
      {"drawn elsewhere", true, 0, h - 16, false},
      {"drawn inside", true, w - 16, h - 16, true},
      {"drawn at the corner", true, w - 9, h - 9, true},
  };
  for (const auto& c : cases) {
    capture->watch_changes();
    if (c.draw) {
      XFillRectangle(other, DefaultRootWindow(other), gc, w - 8, h - 8, 4, 4);
      XSync(other, False);
    }
    EXPECT_EQ(capture->changed_since_watch(c.x, c.y, 16, 16), c.changed) << c.name;
  }
  XFreeGC(other, gc);
  XCloseDisplay(other);
}

TEST(X11Monitors, ListTheScreenWithTheWindowScale) {
  auto monitors = platform::create_monitors()->enumerate();
  ASSERT_FALSE(monitors.empty());
  RootSize size = root_size();
  EXPECT_EQ(monitors[0].x, 0);
  EXPECT_EQ(monitors[0].y, 0);
  EXPECT_EQ(monitors[0].width, size.width);
  EXPECT_EQ(monitors[0].height, size.height);
  EXPECT_FALSE(monitors[0].device_name.empty());
  EXPECT_DOUBLE_EQ(monitors[0].dpi, 96.0 * platform::window_scale());
}

}  // namespace
