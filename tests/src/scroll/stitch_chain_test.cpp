// SPDX-License-Identifier: MIT
#include "scroll/stitch_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
  ChainEvent offer(RgbaFrame frame, const std::optional<WheelSays>& wheel = {}) {
    clock += milliseconds(33);
    const ChainStep step = offer_frame(image, chain, std::move(frame), clock, {}, wheel);
    events.push_back(step.event);
    return step.event;
  }
  // The wheel rests after `clicks`, with the page's row `top` at the view's
  // top: the frame, offered as the engine offers it at a rest, long enough
  // for the picture to stand, with the move the wheel tells.
  ChainEvent rest(const RgbaFrame& frame, std::int64_t clicks, std::uint64_t top) {
    ChainEvent last = ChainEvent::Still;
    for (int i = 0; i < 6; ++i) {
      const std::optional<std::uint64_t> shift =
          top >= chain.previous_top ? std::optional<std::uint64_t>(top - chain.previous_top) : std::nullopt;
      last = offer(frame, WheelSays{shift, clicks});
    }
    return last;
  }
  // The wheel turns: a frame taken on the way.
  ChainEvent turning(const RgbaFrame& frame) { return offer(frame, WheelSays{}); }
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

bool placed(ChainEvent e) { return e == E::Still || e == E::Appended || e == E::Moved; }

// The engine's synthetic page: 60 rows a frame, the last move cut short by
// the page's end; a still frame confirms the last rows. The first frame's
// lowest third waits for the first move to confirm it (a fixed element might
// sit there); every move joins rows, and counts as a frame.
TEST(StitchChain, MovingWindowsRebuildThePageWithEveryRowOnce) {
  const RgbaFrame page = noise_image(320, 1600, 3);
  Feed run(window_of(page, 0, 320));
  for (std::uint32_t top = 60; top <= 1260; top += 60) run.offer(window_of(page, top, 320));
  for (int still = 0; still < 3; ++still) run.offer(window_of(page, 1280, 320));
  EXPECT_EQ(run.events.front(), E::Appended);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Appended), 23);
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
  run.offer(std::move(torn));
  EXPECT_TRUE(run.holds_page_rows(page, static_cast<std::uint32_t>(run.image.height())));
  EXPECT_LE(run.image.height(), 320U);
  run.offer(window_of(page, 120, 320));
  EXPECT_TRUE(run.holds_page_rows(page, static_cast<std::uint32_t>(run.image.height())));
  EXPECT_EQ(run.offer(window_of(page, 120, 320)), E::Appended);
  EXPECT_TRUE(run.holds_page_rows(page, 440));
}

// Frames caught while the page painted a move, part of the view at the new
// place and part still at the old: the new part at the top passes for a
// repaint in place, an old part below for a fixed element. Neither look
// reaches the image, though the rows leave the view right after.
TEST(StitchChain, AFramePaintedHalfAtItsNewPlaceLeavesNoTrace) {
  const RgbaFrame page = text_page(320, 80);
  struct Torn {
    const char* name;
    std::uint32_t old_top, new_top, edge;  // rows above `edge` at the new place
  };
  for (const Torn torn : {Torn{"a few rows new at the top", 40, 53, 6}, Torn{"an old part below", 40, 90, 120}}) {
    Feed run(window_of(page, 0, 320));
    for (std::uint32_t top = 20; top <= torn.old_top; top += 20) run.offer(window_of(page, top, 320));
    RgbaFrame frame = window_of(page, torn.old_top, 320);
    copy_rows(page, torn.new_top, frame, 0, torn.edge);
    run.offer(std::move(frame));
    for (std::uint32_t top = torn.new_top + 30; top <= 400; top += 30) run.offer(window_of(page, top, 320));
    for (int still = 0; still < 3; ++still) run.offer(window_of(page, 400, 320));
    finish_chain(run.image, run.chain);
    EXPECT_TRUE(run.holds_page_rows(page, 720)) << torn.name << ": " << run.image.height() << " rows";
  }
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
// left, every 20th shift lines the lines up. Without the wheel nothing tells
// them apart: nothing joins, the image stays a true start of the page, and
// the chain says it is unsure. With the wheel's moves every row joins once.
TEST(StitchChain, RepeatedLinesJoinOnlyWhereTheWheelTellsTheMove) {
  RgbaFrame page = repeated_lines(320, 1600, 0, 40);
  copy_rows(noise_image(320, 40, 4), 0, page, 1100, 40);
  Feed blind(window_of(page, 0, 320));
  Feed told(window_of(page, 0, 320));
  for (std::uint32_t top = 30; top <= 900; top += 30) {
    blind.offer(window_of(page, top, 320));
    ASSERT_TRUE(placed(told.rest(window_of(page, top, 320), top / 30, top))) << top;
  }
  EXPECT_GT(std::count(blind.events.begin(), blind.events.end(), E::Unsure), 0);
  EXPECT_TRUE(blind.holds_page_rows(page, static_cast<std::uint32_t>(blind.image.height())));
  EXPECT_LT(blind.image.height(), 1220U);
  EXPECT_TRUE(told.holds_page_rows(page, 1220));
}

// A log: lines of their own, a run of 160 identical lines (3,200 rows, far
// more than the 300-row frame), lines of their own. The wheel turns two
// clicks of 100 rows at a time and rests; frames are taken on the way too.
// Inside the run every picture at a whole line looks like every other: an
// identical picture after the wheel turned is no still screen, and the
// wheel's rest places it. Every row joins once.
RgbaFrame log_page() {
  const RgbaFrame text = text_page(320, 50), line = text_line(320, 7);
  RgbaFrame page = solid(320, 4200, 255);
  copy_rows(text, 0, page, 0, 600);
  for (std::uint32_t i = 0; i < 160; ++i) copy_rows(line, 0, page, 600 + i * kLinePeriod, kLinePeriod);
  copy_rows(text, 600, page, 3800, 400);
  return page;
}

TEST(StitchChain, ALogsLongRunsFollowTheWheelAtItsRests) {
  const RgbaFrame page = log_page();
  Feed run(window_of(page, 0, 300));
  run.chain.previous_rested = 0;
  std::int64_t clicks = 0;
  for (std::uint32_t top = 0; top < 3900;) {
    const std::uint32_t next = std::min<std::uint32_t>(top + 200, 3900);
    for (const std::uint32_t on_the_way : {37U, 100U, 151U}) {
      if (top + on_the_way < next) run.turning(window_of(page, top + on_the_way, 300));
    }
    clicks += 2;
    ASSERT_TRUE(placed(run.rest(window_of(page, next, 300), clicks, next))) << next;
    top = next;
  }
  finish_chain(run.image, run.chain);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Lost), 0);
  EXPECT_TRUE(run.holds_page_rows(page, 4200)) << run.image.height() << " rows";
}

// Four clicks at once inside the run move the view by more than the frame:
// nothing tells which lines came between, so nothing joins and the chain
// says it is lost; the image stays a true start of the page. Scrolling back
// up to where it shares rows with the last placed frame goes on from there.
TEST(StitchChain, ARunScrolledPastInOneGoIsToldNotGuessed) {
  const RgbaFrame page = log_page();
  Feed run(window_of(page, 0, 300));
  run.chain.previous_rested = 0;
  std::int64_t clicks = 0;
  for (std::uint32_t top = 200; top <= 1000; top += 200) run.rest(window_of(page, top, 300), clicks += 2, top);
  run.turning(window_of(page, 1150, 300));
  EXPECT_EQ(run.rest(window_of(page, 1400, 300), clicks += 4, 1400), E::Lost);
  EXPECT_TRUE(run.holds_page_rows(page, static_cast<std::uint32_t>(run.image.height())));
  EXPECT_LE(run.image.height(), 1300U);
  EXPECT_EQ(run.rest(window_of(page, 1300, 300), clicks -= 1, 1300), E::Lost);
  EXPECT_TRUE(placed(run.rest(window_of(page, 1200, 300), clicks -= 1, 1200)));
  for (std::uint32_t top = 1400; top <= 3900; top += 200) run.rest(window_of(page, top, 300), clicks += 2, top);
  run.rest(window_of(page, 3900, 300), clicks += 1, 3900);
  finish_chain(run.image, run.chain);
  EXPECT_TRUE(run.holds_page_rows(page, 4200)) << run.image.height() << " rows";
}

// A fixed header and a fixed button over a moving page: the header stays
// once at the top, the page's rows join once each, and the last frame's
// footer (the button over the page's last rows) closes the image.
TEST(StitchChain, FixedBandsAppearOnceAtTheirEnds) {
  const RgbaFrame page = text_page(320, 80);
  const RgbaFrame header = noise_image(320, 40, 11);
  const auto framed = [&](std::uint32_t top) { return under_fixed_bars(page, top); };
  Feed run(framed(0));
  for (std::uint32_t top = 25; top <= 1200; top += 25) run.offer(framed(top));
  for (int still = 0; still < 3; ++still) run.offer(framed(1200));
  finish_chain(run.image, run.chain);
  RgbaFrame want = window_of(page, 0, 1600);
  copy_rows(header, 0, want, 0, 40);
  fill_rect(want, 260, 1530, 40, 40, 200, 40, 40);
  EXPECT_TRUE(run.holds_page_rows(want, 1600));
}

// A spinner turns inside the page while it moves: the rows it touches never
// decide a move and every other row joins from a confirmed sighting.
TEST(StitchChain, ASpotThatChangesByItselfNeitherDoublesNorLosesRows) {
  const RgbaFrame page = text_page(320, 80);
  const auto spinning = [&](std::uint32_t top, std::uint8_t turn) {
    RgbaFrame frame = window_of(page, top, 320);
    if (500 >= top && 500 < top + 300) fill_rect(frame, 100, 500 - top, 20, 20, turn, 0, 255 - turn);
    return frame;
  };
  Feed run(spinning(0, 0));
  std::uint8_t turn = 0;
  for (std::uint32_t top = 20; top <= 1000; top += 20) run.offer(spinning(top, turn += 37));
  for (int still = 0; still < 3; ++still) run.offer(spinning(1000, turn));
  finish_chain(run.image, run.chain);
  ASSERT_EQ(run.image.height(), 1320U);
  RgbaFrame want = window_of(page, 0, 1320);
  RgbaFrame got{320, 1320, run.image.pixels};
  // The spinner shows in one of its turns; everything else is the page.
  fill_rect(want, 100, 500, 20, 20, 0, 0, 0);
  fill_rect(got, 100, 500, 20, 20, 0, 0, 0);
  EXPECT_EQ(got.rgba, want.rgba);
}

// Pictures load as they come into view: a grey placeholder until a few
// frames after the picture first showed, then the picture, at once or fading
// in over a few frames, while the page goes on moving (or before it first
// moved). Rows already joined while they were in view take the picture's
// last look; nothing is lost and every row is the page's.
TEST(StitchChain, PicturesThatLoadInViewReplaceTheirPlaceholders) {
  const RgbaFrame text = text_page(320, 80);
  struct Picture {
    std::uint32_t top;
    RgbaFrame pixels;
  };
  const std::vector<Picture> pictures{{150, noise_image(300, 120, 21)}, {700, noise_image(300, 180, 22)},
                                      {1240, noise_image(300, 160, 23)}};
  RgbaFrame loaded = text;
  for (const auto& p : pictures) {
    for (std::uint32_t y = 0; y < p.pixels.height; ++y) {
      std::memcpy(&loaded.rgba[(std::size_t{p.top + y} * 320 + 10) * 4], &p.pixels.rgba[std::size_t{y} * 300 * 4], 300 * 4);
    }
  }
  for (const int fade_frames : {1, 4}) {
    std::vector<int> shown_at(pictures.size(), -1);
    int frame_index = 0;
    // The view at `top`: each picture grey until 3 frames after it first
    // showed, then mixed in over `fade_frames` frames.
    const auto view = [&](std::uint32_t top) {
      RgbaFrame frame = window_of(loaded, top, 320);
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        if (p.top + p.pixels.height <= top || p.top >= top + 320) continue;
        if (shown_at[i] < 0) shown_at[i] = frame_index;
        const int step = std::clamp(frame_index - shown_at[i] - 3 + 1, 0, fade_frames);
        for (std::uint32_t y = std::max(p.top, top); y < std::min(p.top + p.pixels.height, top + 320); ++y) {
          for (std::uint32_t x = 10; x < 310; ++x) {
            std::uint8_t* px = &frame.rgba[(std::size_t{y - top} * 320 + x) * 4];
            for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>((200 * (fade_frames - step) + px[k] * step) / fade_frames);
          }
        }
      }
      ++frame_index;
      return frame;
    };
    Feed run(view(0));
    for (int still = 0; still < 6; ++still) run.offer(view(0));
    for (std::uint32_t top = 25; top <= 1280; top += 25) run.offer(view(top));
    for (int still = 0; still < 8; ++still) run.offer(view(1280));
    finish_chain(run.image, run.chain);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Unmatched), 0) << fade_frames;
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Lost), 0) << fade_frames;
    EXPECT_TRUE(run.holds_page_rows(loaded, 1600)) << fade_frames << ": " << run.image.height() << " rows";
    EXPECT_GT(run.chain.rows_repainted, 0U) << fade_frames;
  }
}

// Text over a background fixed to the view, scrolled by varying moves: the
// text joins once, every row in place; each row shows the background that
// was behind it on the screen, which is all the image can show of it.
TEST(StitchChain, TextOverABackgroundThatStaysPutJoinsInPlace) {
  const RgbaFrame text = text_page(320, 80);
  Feed run(over_fixed_background(text, 0, 320));
  const std::uint32_t moves[] = {13, 40, 27, 60, 5, 33};
  std::uint32_t top = 0;
  for (int i = 0; top + 60 <= 1280; ++i) {
    top += moves[i % 6];
    run.offer(over_fixed_background(text, top, 320));
  }
  for (int still = 0; still < 3; ++still) run.offer(over_fixed_background(text, top, 320));
  finish_chain(run.image, run.chain);
  ASSERT_EQ(run.image.height(), top + 320);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), E::Unmatched), 0);
  for (std::uint32_t row = 0; row < top + 320; ++row) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      // Ink keeps its colour; nothing else shows it.
      const bool ink = text.rgba[(std::size_t{row} * 320 + x) * 4] == 40;
      const bool shown = run.image.pixels[(std::size_t{row} * 320 + x) * 4] == 40;
      ASSERT_EQ(ink, shown) << "row " << row << " column " << x;
    }
  }
}

// A page of identical lines under bands of their own, as the user tests'
// pages are, seen through frames that move on by anything up to a quarter of
// the frame, some of them taken twice: every row joins once, in place, up to
// the row limit.
TEST(StitchChain, RandomMovesOverRepeatedLinesKeepEveryRowInPlace) {
  const RgbaFrame line = text_line(320, 7);
  RgbaFrame page = solid(320, 40 * 280, 255);
  for (std::uint32_t s = 0; s < 40; ++s) {
    fill_rect(page, 0, s * 280, 320, 40, std::uint8_t(s * 3), 100, 150);
    copy_rows(noise_image(320, 14, 500 + s), 0, page, s * 280 + 13, 14);
    for (std::uint32_t i = 0; i < 12; ++i) copy_rows(line, 0, page, s * 280 + 40 + i * 20, 20);
  }
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(seed);
    Feed run(window_of(page, 0, 600));
    std::uint32_t top = 0;
    while (top + 600 + 160 < page.height) {
      top += random() % 160;
      run.offer(window_of(page, top, 600));
      if (random() % 4 == 0) run.offer(window_of(page, top, 600));
    }
    for (int still = 0; still < 3; ++still) run.offer(window_of(page, top, 600));
    finish_chain(run.image, run.chain);
    EXPECT_TRUE(run.holds_page_rows(page, top + 600)) << "seed " << seed << ": " << run.image.height() << " rows";
  }
}

}  // namespace
}  // namespace tarvio::scroll
