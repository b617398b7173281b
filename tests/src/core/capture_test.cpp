// SPDX-License-Identifier: MIT
#include "core/capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake/capture_fakes.hpp"
#include "core/image_data.hpp"

namespace tarvio::core::capture {
namespace {

namespace fake = platform::fake;

TEST(DisplayId, FollowsTheDeviceNameRule) {
  struct Case {
    const char* name;
    std::int64_t id;
  };
  const Case cases[] = {
      {R"(\\.\DISPLAY2)", 2},
      {R"(\\.\DISPLAY0)", 904},
      {R"(\\.\DISPLAY)", 856},
      {R"(\\.\DISPLAY12)", 12},
      {"DISPLAY+7", 7},
      {"DISPLAY-3", -3},
      {"DISPLAY+-3", 'D' + 'I' + 'S' + 'P' + 'L' + 'A' + 'Y' + '+' + '-' + '3'},
      {"DISPLAY 3", 'D' + 'I' + 'S' + 'P' + 'L' + 'A' + 'Y' + ' ' + '3'},
      {"DISPLAY1DISPLAY5", 5},  // the last occurrence counts
      {"display2", 'd' + 'i' + 's' + 'p' + 'l' + 'a' + 'y' + '2'},  // case matters
      {"DP-1", 'D' + 'P' + '-' + '1'},
      {"DISPLAY99999999999999999999", 0},  // overflow: byte sum, filled below
      {"", 1},
  };
  for (const Case& c : cases) {
    std::int64_t expected = c.id;
    // An id of 0 in the table asks for the byte sum to be worked out here; no row expects a real
    // 0. Reading the bytes as unsigned keeps any above 127 from lowering the sum.
    if (expected == 0) {
      expected = 0;
      for (unsigned char ch : std::string_view(c.name)) expected += ch;
    }
    EXPECT_EQ(display_id_from_device_name(c.name), expected) << c.name;
  }
}

// The division is not rounded: 120 / 96 = 1.25. Zero, negative, NaN and infinite values all count
// as unknown, so a scale taken from here is finite and positive.
TEST(Scale, IsDpiOver96UnroundedAndOneWhenUnknown) {
  EXPECT_DOUBLE_EQ(scale_from_dpi(96), 1.0);
  EXPECT_DOUBLE_EQ(scale_from_dpi(144), 1.5);
  EXPECT_DOUBLE_EQ(scale_from_dpi(120), 1.25);
  EXPECT_DOUBLE_EQ(scale_from_dpi(0), 1.0);
  EXPECT_DOUBLE_EQ(scale_from_dpi(-96), 1.0);
  EXPECT_DOUBLE_EQ(scale_from_dpi(std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_DOUBLE_EQ(scale_from_dpi(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(Scale, WindowScaleTakesOnlyPositiveIntegers) {
  EXPECT_EQ(platform::window_scale_from("2"), 2);
  EXPECT_EQ(platform::window_scale_from("1"), 1);
  EXPECT_EQ(platform::window_scale_from(""), 1);
  EXPECT_EQ(platform::window_scale_from("0"), 1);
  EXPECT_EQ(platform::window_scale_from("1.5"), 1);
  EXPECT_EQ(platform::window_scale_from("-2"), 1);
  EXPECT_EQ(platform::window_scale_from("x"), 1);
}

// The fake desktop is shared by the whole test program. Resetting it on both sides keeps monitors,
// pixels, failure hooks and the capture count of one test out of the next.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(CaptureTest, MonitorsAreSortedByXThenYStably) {
  // Each row is name, x, y, width, height and dpi. By x the order is -1280, then the two displays
  // at 0, where y decides, then the two at 1920, which tie on both and keep the order given.
  // DISPLAY1 has dpi 0 and so gets scale 1.
  fake::desktop().monitors = {
      {"DISPLAY3", 1920, 0, 1920, 1080, 96},
      {"DISPLAY2", 0, 1080, 1920, 1080, 144},
      {"DISPLAY1", 0, 0, 1920, 1080, 0},
      {"DISPLAY4", -1280, 200, 1280, 1024, 120},
      {"DISPLAY5", 1920, 0, 800, 600, 96},  // same corner as DISPLAY3: keeps its place after it
  };
  auto monitors = platform::create_monitors();
  auto list = list_monitors(*monitors);
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::int64_t> ids;
  for (const auto& m : list) ids.push_back(m.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(4, 1, 2, 3, 5));
  EXPECT_EQ(list[0].x, -1280);
  EXPECT_DOUBLE_EQ(list[0].scale, 1.25);
  EXPECT_DOUBLE_EQ(list[1].scale, 1.0);
  EXPECT_DOUBLE_EQ(list[2].scale, 1.5);
}

// RandR output names share byte sums; every display still needs its own id
// (its overlay is labelled by it). Lists are given already sorted by x.
TEST_F(CaptureTest, CollidingDisplayIdsTakeTheNextFreeIdInListOrder) {
  // A byte sum ignores the order of the characters, so the first two names collide, and the third
  // is one higher because its last digit is. The asserts pin this down, since the expected ids
  // below are written relative to s.
  const std::int64_t s = display_id_from_device_name("DP-1-2");
  ASSERT_EQ(display_id_from_device_name("DP-2-1"), s);
  ASSERT_EQ(display_id_from_device_name("DP-1-3"), s + 1);
  struct Case {
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
  };
  // A name's first holder keeps its id, and ids that later displays own by name are not free
  // either. With 2, 2, 3 the second display cannot stay at 2, passes over 3 and gets 4.
  const Case cases[] = {
      {{"DP-1-2", "DP-2-1"}, {s, s + 1}},
      {{"DP-1-2", "DP-2-1", "DP-2-1"}, {s, s + 1, s + 2}},
      // The third keeps its own id; the colliding second passes over it.
      {{"DP-1-2", "DP-2-1", "DP-1-3"}, {s, s + 2, s + 1}},
      {{"DISPLAY2", "DISPLAY2", "DISPLAY3"}, {2, 4, 3}},
      {{"HDMI-1", "DP-1"}, {display_id_from_device_name("HDMI-1"), display_id_from_device_name("DP-1")}},
  };
  for (const Case& c : cases) {
    fake::reset();
    for (std::size_t i = 0; i < c.names.size(); ++i)
      fake::desktop().monitors.push_back({c.names[i], std::int64_t(i) * 8, 0, 8, 8, 96});
    // The screen must cover all the displays, 8 pixels for each, or the freeze would leave some
    // out and its ids would differ from the listed ones.
    fake::fill_screen(0, 0, std::uint32_t(c.names.size()) * 8, 8, 1, 2, 3);
    std::vector<std::int64_t> listed, frozen;
    for (const auto& m : list_monitors()) listed.push_back(m.id);
    // Listing and freezing must give the same ids, because a frozen display is matched to its
    // monitor by id.
    for (const auto& d : freeze_displays()) frozen.push_back(d.id);
    EXPECT_EQ(listed, c.ids) << c.names[0] << " …";
    EXPECT_EQ(frozen, c.ids) << c.names[0] << " …";
  }
  // A display that fails to capture does not pass its id on to the next.
  fake::reset();
  fake::desktop().monitors = {{"DP-1-2", 0, 0, 8, 8, 96}, {"DP-2-1", 8, 0, 8, 8, 96}};
  fake::fill_screen(0, 0, 16, 8, 1, 2, 3);
  fake::desktop().capture_fails_at = [](std::int64_t x, std::int64_t) { return x == 0; };
  auto frozen = freeze_displays();
  ASSERT_EQ(frozen.size(), 1u);
  // Ids are settled over the full list before capturing. Had the failed display been dropped
  // first, this one would have had no collision and would have got s.
  EXPECT_EQ(frozen[0].id, s + 1);
}

TEST_F(CaptureTest, NoDisplayGivesEmptyLists) {
  EXPECT_TRUE(list_monitors().empty());
  EXPECT_TRUE(freeze_displays().empty());
  // With no monitors the screen is not touched at all.
  EXPECT_EQ(fake::desktop().captures, 0);
}

TEST_F(CaptureTest, FreezeSkipsTheDisplayThatFailsAndKeepsTheOther) {
  // Three displays, three outcomes: DISPLAY2 is captured, DISPLAY1 at x 0 is made to fail, and
  // DISPLAY9 has no width and so gives no picture.
  fake::desktop().monitors = {{"DISPLAY2", 100, 0, 64, 32, 96}, {"DISPLAY1", 0, 0, 100, 50, 96},
                              {"DISPLAY9", 500, 0, 0, 10, 96}};
  fake::fill_screen(0, 0, 164, 50, 10, 20, 30);
  fake::desktop().capture_fails_at = [](std::int64_t x, std::int64_t) { return x == 0; };
  auto frozen = freeze_displays();
  ASSERT_EQ(frozen.size(), 1u);
  const FrozenDisplay& d = frozen[0];
  EXPECT_EQ(d.id, 2);
  EXPECT_EQ(d.x, 100);
  EXPECT_EQ(d.physicalWidth, 64);
  EXPECT_EQ(d.physicalHeight, 32);
  ASSERT_TRUE(d.png);
  // wait() returns the finished PNG even if it is still being coded. Decoding it again checks the
  // pixels themselves and not only the reported sizes.
  auto image = core::image_data::decode_png_data_url(core::image_data::png_data_url(*d.png->wait()));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 32u);
  EXPECT_EQ(image->rgba[0], 10);
  EXPECT_EQ(image->rgba[1], 20);
  EXPECT_EQ(image->rgba[2], 30);
  EXPECT_EQ(image->rgba[3], 255);
}

// The console's snip lists the displays it could capture whole, in list
// order, without reading pixels.
TEST_F(CaptureTest, CapturableDisplays) {
  fake::desktop().monitors = {{"DISPLAY2", 100, 0, 64, 32, 96}, {"DISPLAY1", 0, 0, 100, 50, 96},
                              {"DISPLAY3", 164, 0, 40, 40, 96}, {"DISPLAY9", 500, 0, 0, 10, 96}};
  fake::fill_screen(0, 0, 164, 50, 10, 20, 30);  // DISPLAY3 lies past the screen's right edge
  // DISPLAY9 has no width and is dropped without a look at the screen. DISPLAY3 begins at x 164,
  // just where the screen ends, so it is looked at and refused. That makes three looks and two
  // results, with DISPLAY1 first because the list is sorted by x.
  const auto displays = cli_capturable_displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].x, 0);
  EXPECT_EQ(displays[0].width, 100);
  EXPECT_EQ(displays[1].x, 100);
  EXPECT_EQ(fake::desktop().captures, 3) << "one look at the screen's size per display with a size";
}

// A monitor added at run time: until the screen reaches it, its picture would
// be black, and that is no frozen display. Once the screen has grown, the same
// (pooled) capture sees it.
TEST_F(CaptureTest, ADisplayTheScreenDoesNotReachIsLeftOutNotBlack) {
  fake::desktop().monitors = {{"DISPLAY1", 0, 0, 8, 8, 96}, {"DISPLAY2", 8, 0, 8, 8, 96}};
  // The screen is 8 pixels wide and the second display begins at x 8, so none of it is covered
  // yet.
  fake::fill_screen(0, 0, 8, 8, 40, 50, 60);
  auto frozen = freeze_displays();
  ASSERT_EQ(frozen.size(), 1u);
  EXPECT_EQ(frozen[0].id, 1);

  fake::fill_screen(0, 0, 16, 8, 40, 50, 60);
  frozen = freeze_displays();
  ASSERT_EQ(frozen.size(), 2u);
  auto right = core::image_data::decode_png_data_url(core::image_data::png_data_url(*frozen[1].png->wait()));
  ASSERT_TRUE(right) << right.error();
  EXPECT_EQ(right->rgba[0], 40);
  EXPECT_EQ(right->rgba[2], 60);
}

TEST_F(CaptureTest, FrozenDisplayKeepsTheAlphaChannel) {
  fake::desktop().monitors = {{"DISPLAY1", 0, 0, 8, 8, 96}};
  fake::fill_screen(0, 0, 8, 8, 1, 2, 3);
  auto frozen = freeze_displays();
  ASSERT_EQ(frozen.size(), 1u);
  ASSERT_TRUE(frozen[0].png);
  // The colour type is byte 25 of a PNG: 8 bytes of signature, 8 of chunk length and name, 4 each
  // for width and height, and 1 for the bit depth come before it. Type 6 is RGBA.
  EXPECT_EQ((*frozen[0].png->wait())[25], 6) << "colour type RGBA";
}

// A snip's freeze returns with each display's backdrop and pixels, and its
// PNG still to come: coded from the backdrop later, it is the very file a
// freeze that codes at once makes of the same screen.
TEST_F(CaptureTest, WithBackdropsThePngsAreCodedAfterwardsToTheSameBytes) {
  fake::desktop().monitors = {{"DISPLAY1", 0, 0, 90, 70, 96}, {"DISPLAY2", 90, 0, 40, 70, 96}};
  fake::fill_screen(0, 0, 130, 70, 0, 0, 0);
  auto& d = fake::desktop();
  for (std::uint32_t y = 0; y < d.screen_height; ++y)
    for (std::uint32_t x = 0; x < d.screen_width; ++x) {
      // Every pixel depends on its position, so a swapped channel, a shifted row or a wrong offset
      // would change the coded bytes. A plain colour would hide such mistakes. The casts let
      // values above 255 wrap.
      std::uint8_t* p = &d.screen_rgba[(std::size_t{y} * d.screen_width + x) * 4];
      p[0] = std::uint8_t(x * 7), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  const auto snip = freeze_displays();
  auto monitors = platform::create_monitors();
  auto screen = platform::create_screen_capture();
  // The last argument turns backdrops off, which makes the freeze code its PNGs before it returns.
  const auto at_once = freeze_displays(*monitors, *screen, false);
  ASSERT_EQ(snip.size(), 2u);
  ASSERT_EQ(at_once.size(), 2u);
  for (std::size_t i = 0; i < snip.size(); ++i) {
    ASSERT_TRUE(snip[i].backdrop && snip[i].png);
    ASSERT_TRUE(at_once[i].png->done()) << "without backdrops the PNG is there when the freeze returns";
    const auto later = snip[i].png->wait();
    ASSERT_TRUE(later);
    // The files are compared byte for byte, so both paths must use the same pixels and the same
    // coder settings. peek() does not wait, which is fine here because done() was asserted above.
    EXPECT_EQ(*later, *at_once[i].png->peek()) << "display " << snip[i].id;
  }
}

// The limits apply to the size asked for and not to the screen: a region of 16384 by 1 is accepted
// on a screen of 4 by 4. The count at the end shows that refused sizes are turned away before any
// capture is made.
TEST_F(CaptureTest, RegionBoundsAreOneTo16384) {
  fake::fill_screen(0, 0, 4, 4, 9, 9, 9);
  EXPECT_TRUE(capture_region(0, 0, 16384, 1));
  EXPECT_TRUE(capture_region(0, 0, 1, 16384));
  EXPECT_FALSE(capture_region(0, 0, 16385, 1));
  EXPECT_FALSE(capture_region(0, 0, 0, 5));
  EXPECT_FALSE(capture_region(0, 0, 5, -1));
  EXPECT_EQ(fake::desktop().captures, 2);
}

TEST_F(CaptureTest, RegionIsRgbaAndFailsWithoutDisplay) {
  fake::fill_screen(0, 0, 4, 4, 200, 100, 50);
  // The region starts two pixels left of the screen. Those come back as opaque black, and the two
  // that lie on the screen keep their colour in RGBA order.
  auto region = capture_region(-2, 0, 4, 1);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50, 255, 200, 100, 50, 255}));
  fake::desktop().capture_unavailable = true;
  EXPECT_FALSE(capture_region(0, 0, 2, 2));
}

// The pages read these objects as JSON, so names and order are fixed as text. The single byte "P"
// becomes "UA==" in base64. The two null members at the end of FrozenDisplay do not appear in the
// output.
TEST_F(CaptureTest, JsonKeepsDeclaredFieldOrder) {
  nlohmann::ordered_json m = MonitorInfo{1, 2, 3, 4, 5, 1.5};
  EXPECT_EQ(m.dump(), R"({"x":1,"y":2,"width":3,"height":4,"id":5,"scale":1.5})");
  nlohmann::ordered_json d = FrozenDisplay{core::PendingPng::ready(std::make_shared<const std::string>("P")), 2, 0, 0, 10, 20, 1.0, 10, 20, nullptr, nullptr};
  EXPECT_EQ(d.dump(),
            R"({"pngDataUrl":"data:image/png;base64,UA==","id":2,"x":0,"y":0,"width":10,"height":20,"scale":1.0,"physicalWidth":10,"physicalHeight":20})");
}

}  // namespace
}  // namespace tarvio::core::capture
