// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <X11/Xlib.h>

#include "platform/gtk/screen_capture_x11.hpp"
#include "platform/gtk/x11_image_request.hpp"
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

// A blue 4 × 4 square near the bottom-right corner of the red root, drawn
// by another client, so that rows and columns of a grab differ.
void draw_blue_square(int x, int y) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  GC gc = XCreateGC(other, DefaultRootWindow(other), 0, nullptr);
  XSetForeground(other, gc, 0x0000ff);
  XFillRectangle(other, DefaultRootWindow(other), gc, x, y, 4, 4);
  XFreeGC(other, gc);
  XSync(other, False);
  XCloseDisplay(other);
}

// The screen's pixels read with one request straight into our memory, as
// B G R X; a rectangle the root does not hold is refused, not waited for.
TEST_F(RedRoot, OneRequestReadsTheRootAsBgrx) {
  const int w = size_.width, h = size_.height;
  draw_blue_square(w - 8, h - 8);
  const auto bgrx = platform::x11::read_root_bgrx(w - 16, h - 16, 16, 16);
  ASSERT_TRUE(bgrx);
  ASSERT_EQ(bgrx->size(), 16u * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool blue = x >= 8 && x < 12 && y >= 8 && y < 12;
      const std::uint8_t* p = bgrx->data() + (std::size_t(y) * 16 + x) * 4;
      ASSERT_EQ(p[0], blue ? 255 : 0) << x << "," << y;
      ASSERT_EQ(p[2], blue ? 0 : 255) << x << "," << y;
    }
  }
  const auto refused = platform::x11::read_root_bgrx(w - 8, 0, 16, 16);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::ErrorCode::Failed);
}

// A grab gives the pixels capture() gives, any rows of them at a time, with
// black where the rectangle leaves the screen.
TEST_F(RedRoot, GrabRowsAreThePixelsOfACapture) {
  const int w = size_.width, h = size_.height;
  draw_blue_square(w - 8, h - 8);
  struct Case {
    const char* name;
    std::int64_t x, y;
  } cases[] = {
      {"on the screen", w - 16, h - 16},
      {"past the right and bottom edges", w - 10, h - 6},
      {"past the left and top edges", -6, -3},
      {"off the screen", w + 10, 0},
  };
  auto capture = platform::create_screen_capture();
  for (const auto& c : cases) {
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(capture->capture(c.x, c.y, 16, 12, kBlack, expected)) << c.name;
    auto grab = capture->grab(c.x, c.y, 16, 12, kBlack);
    ASSERT_TRUE(grab) << c.name;
    ASSERT_EQ((*grab)->width(), 16u);
    ASSERT_EQ((*grab)->height(), 12u);
    std::vector<std::uint8_t> rows, all;
    for (std::uint32_t first = 0; first < 12; first += 5) {  // 5, 5 and the last 2
      (*grab)->rows(first, std::min(5u, 12 - first), rows);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(all, expected) << c.name;
  }
  EXPECT_FALSE(capture->grab(w - 10, 0, 20, 10, kRefuse)) << "a display's picture is all screen or nothing";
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
