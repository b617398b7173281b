// SPDX-License-Identifier: MIT
#include "scroll/stitch_chain.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "scroll_frames.hpp"

namespace tarvio::scroll {
namespace {

using namespace test_frames;
using std::chrono::milliseconds;

// Feeds frames to a chain started on `first`, one every 33 ms, and keeps the
// events. With an interval of 0 every confirmed frame joins the image.
struct Feed {
  explicit Feed(RgbaFrame first, milliseconds interval = milliseconds(0))
      : image(StitchedImage::create(std::move(first), ScrollEngineConfig{.interval = interval})) {
    chain.previous_at = clock;
  }
  ChainEvent offer(RgbaFrame frame) {
    clock += milliseconds(33);
    const ChainStep step = offer_frame(image, chain, std::move(frame), clock);
    events.push_back(step.event);
    return step.event;
  }
  // The image so far equals rows 0 … rows − 1 of the page.
  bool holds_page_rows(const RgbaFrame& page, std::uint32_t rows) const {
    return image.height() == rows && std::equal(image.pixels.begin(), image.pixels.end(), page.rgba.begin());
  }
  StitchedImage image;
  FrameChain chain;
  FrameClock::time_point clock{};
  std::vector<ChainEvent> events;
};

using E = ChainEvent;

// The engine's synthetic page: 60 rows a frame, the last move cut short by
// the page's end; a still frame confirms the last rows.
TEST(StitchChain, MovingWindowsRebuildThePageWithEveryRowOnce) {
  const RgbaFrame page = noise_image(320, 1600, 3);
  Feed run(window_of(page, 0, 320));
  for (std::uint32_t top = 60; top <= 1260; top += 60) run.offer(window_of(page, top, 320));
  for (int still = 0; still < 3; ++still) run.offer(window_of(page, 1280, 320));
  EXPECT_EQ(run.events.front(), E::Moved);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Appended), 22);
  EXPECT_EQ(run.events.back(), E::Still);
  EXPECT_EQ(run.image.frames, 23U);
  EXPECT_TRUE(run.holds_page_rows(page, 1600));
}

// Frames every 33 ms, 20 rows apart: the image takes one about every 200 ms
// (the engine's interval), or sooner when half a frame has passed, and still
// gets every row once.
TEST(StitchChain, FastFramesJoinTheImageAboutOnceAnInterval) {
  const RgbaFrame page = text_page(320, 80);
  Feed run(window_of(page, 0, 320), milliseconds(200));
  for (std::uint32_t top = 20; top <= 1200; top += 20) run.offer(window_of(page, top, 320));
  for (int still = 0; still < 7; ++still) run.offer(window_of(page, 1200, 320));  // still for 200 ms
  EXPECT_TRUE(run.holds_page_rows(page, 1520));
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Unmatched), 0);
  EXPECT_GE(run.image.frames, 1200U / 140);  // at most 7 frames (140 rows) followed before joining
  EXPECT_LE(run.image.frames, 1200U / 120 + 2);
}

// The rows a frame adds join the image only once a later frame showed them
// too: a frame whose bottom was painted from another scroll position (caught
// mid-paint) matches above its tear, but its rows never reach the image.
TEST(StitchChain, AFrameCaughtMidPaintNeverReachesTheImage) {
  const RgbaFrame page = text_page(320, 80);
  Feed run(window_of(page, 0, 320));
  RgbaFrame torn = window_of(page, 60, 320);
  copy_rows(page, 130 + 280, torn, 280, 40);
  EXPECT_EQ(run.offer(std::move(torn)), E::Moved);
  EXPECT_TRUE(run.holds_page_rows(page, 320));
  EXPECT_EQ(run.offer(window_of(page, 120, 320)), E::Moved);  // from the image's frame, past the torn one
  EXPECT_EQ(run.offer(window_of(page, 120, 320)), E::Appended);
  EXPECT_TRUE(run.holds_page_rows(page, 440));
}

// Scrolled past a whole frame between two captures: nothing matches, nothing
// is appended and the image stays a true prefix of the page; once the screen
// stands still there the chain says it lost its place. Scrolling back to where
// the image ends picks it up again.
TEST(StitchChain, AJumpPastTheFrameAppendsNothingUntilTheViewComesBack) {
  const RgbaFrame page = text_page(320, 80);
  Feed run(window_of(page, 0, 320));
  run.offer(window_of(page, 60, 320));
  EXPECT_EQ(run.offer(window_of(page, 120, 320)), E::Appended);
  EXPECT_EQ(run.offer(window_of(page, 1000, 320)), E::Unmatched);
  EXPECT_EQ(run.offer(window_of(page, 1000, 320)), E::Lost);
  EXPECT_EQ(run.offer(window_of(page, 1000, 320)), E::Lost);
  EXPECT_TRUE(run.holds_page_rows(page, 380));
  EXPECT_EQ(run.offer(window_of(page, 200, 320)), E::Appended);  // the pending rows, seen again
  EXPECT_EQ(run.offer(window_of(page, 200, 320)), E::Appended);
  EXPECT_TRUE(run.holds_page_rows(page, 520));
}

// A run of identical lines longer than the frame: once the first band has
// left, every 20th shift lines the lines up, and the steady motion picks the
// one that continues it. The still frame at the end shows the second band.
TEST(StitchChain, RepeatedLinesFollowTheSteadyMotion) {
  RgbaFrame page = repeated_lines(320, 1600, 0, 40);
  copy_rows(noise_image(320, 40, 4), 0, page, 1100, 40);
  Feed run(window_of(page, 0, 320));
  for (std::uint32_t top = 30; top <= 900; top += 30) {
    ASSERT_NE(run.offer(window_of(page, top, 320)), E::Unmatched) << top;
  }
  run.offer(window_of(page, 900, 320));
  EXPECT_EQ(run.image.height(), 1220U);
  EXPECT_TRUE(run.holds_page_rows(page, 1220));
}

// Frames come faster than the page paints: a frame identical to the one
// before means no paint happened, neither a move by a line's height (which
// the steady motion would predict on repeated lines) nor a confirmation of
// the rows it shows. Steps of 30 rows: a move by whole lines on repeated
// lines looks exactly like standing still, to any reader.
TEST(StitchChain, AFrameThePageHasNotRepaintedIsNoMove) {
  RgbaFrame page = repeated_lines(320, 1600, 0, 40);
  copy_rows(noise_image(320, 40, 4), 0, page, 1100, 40);
  Feed run(window_of(page, 0, 320), milliseconds(200));
  for (std::uint32_t top = 30; top <= 390; top += 30) {
    run.offer(window_of(page, top, 320));
    run.offer(window_of(page, top, 320));
  }
  for (std::uint32_t top = 420; top <= 900; top += 30) run.offer(window_of(page, top, 320));
  for (int still = 0; still < 8; ++still) run.offer(window_of(page, 900, 320));  // 264 ms: stands still
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Unmatched), 0);
  EXPECT_TRUE(run.holds_page_rows(page, 1220));
}

}  // namespace
}  // namespace tarvio::scroll
