// SPDX-License-Identifier: MIT
#include "scroll/offset_estimator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scroll_frames.hpp"

namespace tarvio::scroll {
namespace {

using namespace test_frames;

struct EstimateCase {
  std::string name;
  RgbaFrame previous;
  RgbaFrame current;
  OffsetEstimate expected;
  MatchContext context{};
};

void expect_table(const std::vector<EstimateCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_scroll_offset(c.previous, c.current, OffsetSearchParams{}, c.context), c.expected) << c.name;
  }
}

// Every shift the frame allows, up to its height less the shared rows: the
// page's lines look alike from far off, so only the rows themselves tell.
TEST(OffsetEstimator, FindsShiftsAcrossTheWholeFrame) {
  const RgbaFrame page = text_page(320, 60);
  std::vector<EstimateCase> cases;
  for (const std::uint32_t percent : {5U, 50U, 68U, 80U, 95U}) {
    const std::uint32_t shift = 400 * percent / 100;
    cases.push_back({std::to_string(percent) + " % of the frame", window_of(page, 100, 400),
                     window_of(page, 100 + shift, 400), {true, shift}});
  }
  const RgbaFrame noise = noise_image(320, 1600, 7);
  cases.push_back({"identical frames", window_of(noise, 0, 320), window_of(noise, 0, 320), {true, 0}});
  cases.push_back({"moved 60 rows", window_of(noise, 0, 320), window_of(noise, 60, 320), {true, 60}});
  cases.push_back({"the largest shift, 16 rows shared", window_of(noise, 0, 320), window_of(noise, 304, 320), {true, 304}});
  cases.push_back({"15 rows shared is too few", window_of(noise, 0, 320), window_of(noise, 305, 320), {false, 0}});
  cases.push_back({"moved by more than the frame", window_of(noise, 0, 320), window_of(noise, 400, 320), {false, 0}});
  expect_table(cases);
}

TEST(OffsetEstimator, FramesThatCannotBeMatched) {
  const RgbaFrame small = noise_image(16, 200, 9);
  expect_table({
      {"unrelated frames", noise_image(320, 320, 1), noise_image(320, 320, 2), {false, 0}},
      {"different heights", noise_image(320, 320, 1), noise_image(320, 300, 1), {false, 0}},
      {"different widths", noise_image(320, 320, 1), noise_image(300, 320, 1), {false, 0}},
      {"16 × 64 is the smallest size", window_of(small, 0, 64), window_of(small, 0, 64), {true, 0}},
      {"63 rows", window_of(small, 0, 63), window_of(small, 0, 63), {false, 0}},
      {"15 columns", noise_image(15, 200, 4), noise_image(15, 200, 4), {false, 0}},
      {"width 0", RgbaFrame{0, 320, {}}, RgbaFrame{0, 320, {}}, {false, 0}},
      {"buffer shorter than its size", RgbaFrame{320, 320, std::vector<std::uint8_t>(100)},
       RgbaFrame{320, 320, std::vector<std::uint8_t>(100)}, {false, 0}},
  });
}

// Lines repeat every 20 rows, so every 20th shift lines up the lines. The
// band decides when both frames show it; when the overlap holds lines only,
// only a shift the wheel knows decides, and otherwise the pair says it cannot
// tell and lists the shifts that fit.
TEST(OffsetEstimator, RepeatedLinesAreResolvedByTheUniqueBandOrTheWheel) {
  const RgbaFrame page = repeated_lines(320, 2000, 400, 40);
  const RgbaFrame band_in_both_old = window_of(page, 300, 400), band_in_both_new = window_of(page, 360, 400);
  const RgbaFrame band_left_old = window_of(page, 420, 400), band_left_new = window_of(page, 450, 400);
  const RgbaFrame lines_only_old = window_of(page, 600, 400), lines_only_new = window_of(page, 630, 400);
  expect_table({
      {"band in both frames", band_in_both_old, band_in_both_new, {true, 60}},
      {"band in both frames, a wrong wheel loses", band_in_both_old, band_in_both_new, {true, 60}, {{}, 20}},
      {"band scrolled away, the wheel says 30", band_left_old, band_left_new, {true, 30}, {{}, 30}},
      {"band scrolled away, no wheel", band_left_old, band_left_new, {false, 0}},
      {"band scrolled away, the wheel says what does not fit", band_left_old, band_left_new, {false, 0}, {{}, 40}},
      {"lines only, the wheel says 30", lines_only_old, lines_only_new, {true, 30}, {{}, 30}},
      {"lines only, a move by whole lines the wheel knows", lines_only_old, window_of(page, 640, 400), {true, 40},
       {{}, 40}},
      {"lines only, standing still", lines_only_old, lines_only_old, {true, 0}},
      {"the band comes into view, the frames share repeated lines only: no telling", window_of(page, 0, 400),
       window_of(page, 370, 400), {false, 0}},
  });
  const FrameMatch unsure = match_frames(lines_only_old, lines_only_new, OffsetSearchParams{});
  EXPECT_TRUE(unsure.ambiguous);
  ASSERT_GE(unsure.candidates.size(), 3U);
  EXPECT_EQ(unsure.candidates[0], 10U);
  EXPECT_EQ(unsure.candidates[1], 30U);
}

// Lines moved by whole lines look unmoved. Once the wheel turned since the
// old frame, two identical pictures of lines say nothing by themselves: the
// wheel decides where one move near its own fits, otherwise the pair cannot
// tell. A picture with rows of its own, or a wheel that did not turn, still
// means the content stood.
TEST(OffsetEstimator, IdenticalPicturesOfRepeatedLinesNeedTheWheelOnceItTurned) {
  const RgbaFrame page = repeated_lines(320, 2000, 1600, 40);
  const RgbaFrame lines = window_of(page, 600, 400), lines_later = window_of(page, 800, 400);
  const RgbaFrame text = window_of(text_page(320, 60), 100, 400);
  const RgbaFrame band_old = window_of(page, 1300, 400), band_new = window_of(page, 1400, 400);
  const RgbaFrame lines_before_band = window_of(page, 1180, 400), band_ahead = window_of(page, 1240, 400);
  const MatchContext turned{{}, std::nullopt, true};
  expect_table({
      {"lines, the wheel did not turn: unmoved", lines, lines_later, {true, 0}},
      {"lines, the wheel turned and cannot say: no telling", lines, lines_later, {false, 0}, turned},
      {"lines, the wheel says 200", lines, lines_later, {true, 200}, {{}, 200, true}},
      {"lines, the wheel says 201: the nearest fit", lines, lines_later, {true, 200}, {{}, 201, true}},
      {"lines, the wheel says 500, more than the frame", lines, lines_later, {false, 0}, {{}, 500, true}},
      {"lines, the wheel says 0", lines, lines_later, {true, 0}, {{}, 0, true}},
      {"text of its own, the wheel turned: unmoved", text, text, {true, 0}, turned},
      {"the band in both, the wheel turned: the band decides", band_old, band_new, {true, 100}, turned},
      {"the band comes into view, the wheel turned and cannot say", lines_before_band, band_ahead, {false, 0},
       turned},
      {"the band comes into view, the wheel says 60", lines_before_band, band_ahead, {true, 60}, {{}, 60, true}},
  });
  // A log: a run of 60 lines between lines of their own. The old frame has
  // just entered the run, the new one is about to leave it, 1,190 rows on:
  // the new frame's last 30 rows of the run line up with the old frame's
  // run at one shift in the search, and a row cut off by the frame's edge
  // occurs once in the new frame, but many times in the old one.
  RgbaFrame log = text_page(320, 100);
  for (std::uint32_t y = 400; y < 1600; y += kLinePeriod) copy_rows(text_line(320, 7), 0, log, y, kLinePeriod);
  expect_table({
      {"leaving a run far past where the old frame entered it", window_of(log, 380, 400), window_of(log, 1570, 400),
       {false, 0}},
      {"leaving a run, the overlap holds lines of their own", window_of(log, 1400, 400), window_of(log, 1570, 400),
       {true, 170}},
  });
  const FrameMatch unsure = match_frames(lines, lines_later, OffsetSearchParams{}, turned);
  EXPECT_TRUE(unsure.ambiguous);
  ASSERT_GE(unsure.candidates.size(), 2U);
  EXPECT_EQ(unsure.candidates[1], 20U);
  EXPECT_TRUE(repeats_itself(lines, OffsetSearchParams{}));
  EXPECT_FALSE(repeats_itself(text, OffsetSearchParams{}));
  EXPECT_FALSE(repeats_itself(band_old, OffsetSearchParams{}));
  EXPECT_TRUE(repeats_itself(band_old, OffsetSearchParams{}, {0, 140}));  // the band is a fixed footer
}

// A fixed header and a fixed button stay in place while the page moves
// under them: the moving rows decide, and the pair names the bands above and
// below them.
TEST(OffsetEstimator, FixedBandsStayOutOfTheMatch) {
  const RgbaFrame page = text_page(320, 80);
  const auto framed = [&](std::uint32_t top) { return under_fixed_bars(page, top); };
  for (const std::uint32_t move : {20U, 60U, 200U}) {
    const FrameMatch match = match_frames(framed(100), framed(100 + move), OffsetSearchParams{});
    EXPECT_EQ(match.estimate, (OffsetEstimate{true, move})) << move;
    EXPECT_GE(match.bands.top, 40U) << move;
    EXPECT_LE(match.bands.top, 48U) << move;
    // Rows the old frame's button hid cannot be confirmed by this pair.
    for (std::uint64_t y : match.changed_rows) {
      EXPECT_GE(y + move, 330U) << move;
      EXPECT_LT(y, 370U) << move;
    }
    // The bottom band reaches up to the button, or near it where the move
    // lines the button up with itself.
    if (move < 200) {
      EXPECT_GE(match.bands.bottom, 50U) << move;
    }
    EXPECT_LE(match.bands.bottom, 80U) << move;
  }
}

// A page paints some things by itself: a caret that blinks, a spinner. Those
// may differ inside the overlap; on repeated lines, where no row of its own
// tells the move, a change decides nothing.
TEST(OffsetEstimator, AnimatedSpotsAreTolerated) {
  const RgbaFrame page = repeated_lines(320, 2000, 400, 40);
  RgbaFrame caret_on = window_of(page, 300, 400);
  fill_rect(caret_on, 150, 262, 2, 16, 0, 0, 0);  // rows 202 … 217 after the move
  const RgbaFrame caret_off = window_of(page, 360, 400);

  RgbaFrame spinner = window_of(page, 360, 400);
  fill_rect(spinner, 200, 180, 36, 36, 30, 90, 200);

  const RgbaFrame text = text_page(320, 60);
  RgbaFrame thumb_old = window_of(text, 100, 400), thumb_new = window_of(text, 160, 400);
  fill_rect(thumb_old, 308, 0, 12, 400, 230, 230, 230);
  fill_rect(thumb_new, 308, 0, 12, 400, 230, 230, 230);
  fill_rect(thumb_old, 310, 40, 8, 60, 120, 120, 120);
  fill_rect(thumb_new, 310, 52, 8, 60, 120, 120, 120);

  expect_table({
      {"caret blinks off inside the overlap", caret_on, caret_off, {true, 60}},
      {"caret blinks, nothing moved", caret_on, window_of(page, 300, 400), {true, 0}},
      {"a spinner turned", window_of(page, 300, 400), spinner, {true, 60}},
      {"a spinner turned on lines only: rows that changed decide nothing", window_of(page, 600, 400),
       [&] {
         RgbaFrame turned = window_of(page, 630, 400);
         fill_rect(turned, 200, 180, 36, 36, 30, 90, 200);
         return turned;
       }(),
       {false, 0}},
      {"a scroll bar's thumb moved with the page", thumb_old, thumb_new, {true, 60}},
  });
  // A log's last line of its own before a run, and further down another
  // such line that differs from it in a few pixels: the few rows alike at
  // the frame's edge do not make that other place this one.
  RgbaFrame log = repeated_lines(320, 800, 0, 0);
  copy_rows(text_line(320, 11), 0, log, 0, kLinePeriod);
  RgbaFrame further_down = window_of(log, 13, 400);
  fill_rect(further_down, 60, 0, 3, 2, 40, 40, 48);
  fill_rect(further_down, 61, 0, 1, 2, 255, 255, 255);
  expect_table({{"almost the same lines far further down", window_of(log, 4, 400), further_down, {false, 0}}});
  const FrameMatch turned = match_frames(window_of(text, 100, 400), [&] {
    RgbaFrame frame = window_of(text, 160, 400);
    fill_rect(frame, 200, 180, 36, 36, 30, 90, 200);
    return frame;
  }(), OffsetSearchParams{});
  EXPECT_EQ(turned.estimate, (OffsetEstimate{true, 60}));
  ASSERT_FALSE(turned.changed_rows.empty());
  EXPECT_GE(turned.changed_rows.front(), 180U);
  EXPECT_LT(turned.changed_rows.back(), 216U);
}

// A picture loads in place of its grey placeholder, or fades in, while the
// page moves or stands: the many rows of their own around it still tell the
// move, and the pair hands the picture's rows back as changed. Where the
// rows around it repeat, nothing tells the move and nothing is found.
TEST(OffsetEstimator, APictureThatLoadedMeanwhileLeavesTheMoveToTheRowsAroundIt) {
  const RgbaFrame text = text_page(320, 60);
  const RgbaFrame picture = noise_image(300, 180, 5);
  // The page's rows 300 … 479 hold a picture, grey until it loads.
  const auto seen = [&](std::uint32_t top, int look) {
    RgbaFrame frame = window_of(text, top, 400);
    fill_rect(frame, 10, 300 - top, 300, 180, 200, 204, 210);
    if (look == 0) return frame;
    // Only the picture's rows the view shows: a view near the top ends inside it.
    for (std::uint32_t y = 0; y < 180 && 300 - top + y < frame.height; ++y) {
      for (std::uint32_t x = 0; x < 300; ++x) {
        std::uint8_t* p = &frame.rgba[(std::size_t{300 - top + y} * 320 + 10 + x) * 4];
        const std::uint8_t* q = &picture.rgba[(std::size_t{y} * 300 + x) * 4];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * (4 - look) + q[k] * look) / 4);
      }
    }
    return frame;
  };
  struct Case {
    std::string name;
    std::uint32_t old_top, new_top;
    int old_look, new_look;
  };
  for (const Case& c : std::vector<Case>{{"swapped in while moving", 100, 160, 0, 4},
                                         {"swapped in, standing", 100, 100, 0, 4},
                                         {"fading in while moving", 120, 150, 1, 2},
                                         {"swapped in at the bottom as the page moves on", 0, 50, 0, 4}}) {
    const FrameMatch match = match_frames(seen(c.old_top, c.old_look), seen(c.new_top, c.new_look), {});
    const std::uint32_t shift = c.new_top - c.old_top;
    EXPECT_EQ(match.estimate, (OffsetEstimate{true, shift})) << c.name;
    ASSERT_FALSE(match.changed_rows.empty()) << c.name;
    EXPECT_GE(match.changed_rows.front() + c.new_top, 300U) << c.name;
    EXPECT_LT(match.changed_rows.back() + c.new_top, 480U) << c.name;
    EXPECT_GE(match.changed_rows.size(), std::min<std::size_t>(180, 400 - shift - (300 - c.new_top)) - 8) << c.name;
  }
  const RgbaFrame page = repeated_lines(320, 2000, 0, 0);
  RgbaFrame lines_swapped = window_of(page, 660, 400);
  copy_rows(noise_image(320, 120, 6), 0, lines_swapped, 100, 120);
  EXPECT_FALSE(match_frames(window_of(page, 600, 400), lines_swapped, {}).estimate.found);
}

// Text over a background fixed to the view: no row of one frame is a row of
// the other once the text moved, and unmoved rows of bare background agree.
// The text's own colour decides the move; blended edges do not.
TEST(OffsetEstimator, TextOverABackgroundThatStaysPutMovesByItsInk) {
  const RgbaFrame text = text_page(320, 60);
  for (const std::uint32_t move : {7U, 20U, 60U, 230U}) {
    const FrameMatch match =
        match_frames(over_fixed_background(text, 100, 400), over_fixed_background(text, 100 + move, 400), {});
    EXPECT_EQ(match.estimate, (OffsetEstimate{true, move})) << move;
    EXPECT_TRUE(match.over_fixed_background) << move;
    EXPECT_EQ(match.bands, Bands{}) << move;
  }
  const FrameMatch still =
      match_frames(over_fixed_background(text, 100, 400), over_fixed_background(text, 100, 400), {});
  EXPECT_EQ(still.estimate, (OffsetEstimate{true, 0}));
  EXPECT_FALSE(match_frames(over_fixed_background(text, 0, 400), over_fixed_background(text, 610, 400), {})
                   .estimate.found);
  // Repeated lines over it: nothing tells whole lines apart.
  const RgbaFrame lines = repeated_lines(320, 2000, 0, 0);
  EXPECT_FALSE(match_frames(over_fixed_background(lines, 600, 400), over_fixed_background(lines, 630, 400), {})
                   .estimate.found);
}

TEST(OffsetEstimator, BlankAndPeriodicFramesStandStillUnlessTheWheelSaysOtherwise) {
  const RgbaFrame blank = solid(320, 320, 255);
  const RgbaFrame page = repeated_lines(320, 2000, 0, 0);
  expect_table({
      {"blank frames", blank, blank, {true, 0}},
      {"blank frames: even the wheel cannot tell how far", blank, blank, {true, 0}, {{}, 40}},
      {"lines moved by a line: identical frames", window_of(page, 200, 320), window_of(page, 220, 320), {true, 0}},
      {"lines moved by a line, as the wheel says", window_of(page, 200, 320), window_of(page, 220, 320), {true, 20},
       {{}, 20}},
      {"lines moved by half a line", window_of(page, 200, 320), window_of(page, 210, 320), {false, 0}},
  });
}

TEST(OffsetEstimator, RowSignaturesTellRowsApartByEveryByte) {
  RgbaFrame frame = solid(33, 3, 10);  // 132 bytes a row: four lanes, a word and a tail
  frame.rgba[33 * 4 + 131] = 11;       // last byte of row 1
  frame.rgba[2 * 33 * 4 + 0] = 11;     // first byte of row 2
  const auto rows = row_signatures(frame);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_NE(rows[0], rows[1]);
  EXPECT_NE(rows[0], rows[2]);
  EXPECT_NE(rows[1], rows[2]);
  EXPECT_EQ(row_signatures(solid(33, 2, 10))[0], rows[0]);
}

}  // namespace
}  // namespace tarvio::scroll
