// SPDX-License-Identifier: MIT
// What a page's cut-out message asks of its window, and which pixels change
// from one cut-out to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/backdrop_cutout.hpp"

namespace platform::gtk {
namespace {

TEST(BackdropCutoutMessage, ReadsWhatThePageSends) {
  auto ready = parse_cutout_message(R"({"op":"ready"})");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->op, CutoutMessage::Op::Ready);

  auto shown = parse_cutout_message(R"({"op":"show","cutout":{"hole":{"x":10,"y":20,"width":30,"height":40},
      "frameWidth":2,"frameColor":"#4a9eff","keepOut":[{"x":0,"y":0,"width":5,"height":6}],"paints":true}})");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->op, CutoutMessage::Op::Show);
  ASSERT_TRUE(shown->cutout);
  EXPECT_EQ(shown->cutout->hole, (CutoutBox{10, 20, 30, 40}));
  EXPECT_EQ(shown->cutout->frame_width, 2);
  EXPECT_EQ(shown->cutout->frame_rgb, 0x4a9effu);
  EXPECT_EQ(shown->cutout->keep_out, (std::vector<CutoutBox>{{0, 0, 5, 6}}));
  EXPECT_TRUE(shown->paints);

  auto no_hole = parse_cutout_message(
      R"({"op":"show","cutout":{"hole":null,"frameWidth":1,"frameColor":"#00d0ff","keepOut":[]}})");
  ASSERT_TRUE(no_hole && no_hole->cutout);
  EXPECT_FALSE(no_hole->cutout->hole);
  EXPECT_FALSE(no_hole->paints);

  // The page alone again comes with the page's full frame.
  auto page_alone = parse_cutout_message(R"({"op":"show","cutout":null})");
  ASSERT_TRUE(page_alone);
  EXPECT_FALSE(page_alone->cutout);
  EXPECT_TRUE(page_alone->paints);
}

TEST(BackdropCutoutMessage, RefusesWhatItCannotShow) {
  const std::string good_rest = R"("frameWidth":1,"frameColor":"#4a9eff","keepOut":[])";
  for (const std::string& text : {
           std::string("not json"),
           std::string(R"(["op","show"])"),
           std::string(R"({"op":"hide"})"),
           R"({"op":"show","cutout":{"hole":{"x":1,"y":1,"width":-3,"height":4},)" + good_rest + "}}",
           R"({"op":"show","cutout":{"hole":{"x":"1","y":1,"width":3,"height":4},)" + good_rest + "}}",
           R"({"op":"show","cutout":{"hole":{"x":1,"y":1,"width":3},)" + good_rest + "}}",
           std::string(R"({"op":"show","cutout":{"hole":null,"frameWidth":0,"frameColor":"#4a9eff","keepOut":[]}})"),
           std::string(R"({"op":"show","cutout":{"hole":null,"frameWidth":1,"frameColor":"blue","keepOut":[]}})"),
           std::string(R"({"op":"show","cutout":{"hole":null,"frameWidth":1,"frameColor":"#4a9eff","keepOut":{}}})"),
           std::string(R"({"op":"show","cutout":{"hole":null,"frameWidth":1,"frameColor":"#4a9eff","keepOut":[7]}})"),
       }) {
    EXPECT_FALSE(parse_cutout_message(text)) << text;
  }
}

// The rectangles of a region, for comparing.
std::vector<CutoutBox> boxes_of(cairo_region_t* region) {
  std::vector<CutoutBox> out;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  cairo_region_destroy(region);
  return out;
}

bool covers(cairo_region_t* region, int x, int y) { return cairo_region_contains_point(region, x, y); }

Cutout cutout_at(CutoutBox hole, std::vector<CutoutBox> keep_out = {}) {
  Cutout c;
  c.hole = hole;
  c.frame_width = 2;
  c.frame_rgb = 0x4a9eff;
  c.keep_out = std::move(keep_out);
  return c;
}

TEST(BackdropCutoutChanges, AGrowingHoleChangesItsFramesAndTheStripItGained) {
  const auto before = cutout_at({10, 10, 100, 50});
  const auto after = cutout_at({10, 10, 120, 50});
  cairo_region_t* changed = cutout_changes(before, after);
  struct Point {
    int x, y;
    bool changes;
  };
  for (const auto p : {Point{10, 10, true}, Point{108, 30, true}, Point{115, 30, true}, Point{128, 30, true},
                       Point{50, 30, false}, Point{5, 5, false}, Point{140, 30, false}, Point{50, 59, true}}) {
    EXPECT_EQ(covers(changed, p.x, p.y), p.changes) << p.x << "," << p.y;
  }
  cairo_region_destroy(changed);
}

TEST(BackdropCutoutChanges, AKeepOutBoxGivenUpIsTheWindowsToPaintAgain) {
  const auto before = cutout_at({10, 10, 100, 50}, {{200, 200, 20, 10}, {0, 0, 4, 4}});
  const auto after = cutout_at({10, 10, 100, 50}, {{0, 0, 4, 4}});
  cairo_region_t* changed = cutout_changes(before, after);
  EXPECT_TRUE(covers(changed, 205, 205));
  EXPECT_FALSE(covers(changed, 1, 1));
  EXPECT_FALSE(covers(changed, 50, 30));
  cairo_region_destroy(changed);
  // The same cut-out again changes nothing.
  EXPECT_TRUE(boxes_of(cutout_changes(after, after)).empty());
}

// Outside its keep-out boxes the page's pixels are old: a cut-out shows more
// of the page only once the page has painted that more.
TEST(BackdropCutoutAwaits, WhatThePageMustHavePaintedBeforeACutoutShows) {
  const auto magnifier_here = cutout_at({10, 10, 100, 50}, {{200, 200, 94, 175}, {0, 900, 300, 200}});
  const auto magnifier_there = cutout_at({10, 10, 120, 50}, {{204, 203, 94, 175}, {0, 900, 300, 200}});
  // A box kept out already (the panel) is the page's already; a moved one is new.
  EXPECT_EQ(boxes_of(cutout_awaits(magnifier_here, magnifier_there, 1920, 1080)),
            (std::vector<CutoutBox>{{204, 203, 94, 175}}));
  // The same boxes again, or boxes dropped: nothing more of the page shows.
  EXPECT_TRUE(boxes_of(cutout_awaits(magnifier_there, magnifier_there, 1920, 1080)).empty());
  EXPECT_TRUE(boxes_of(cutout_awaits(magnifier_there, cutout_at({10, 10, 120, 50}), 1920, 1080)).empty());
  // The page alone again (a dialog, a drawing): all of it, whatever showed.
  EXPECT_EQ(boxes_of(cutout_awaits(magnifier_there, std::nullopt, 1920, 1080)),
            (std::vector<CutoutBox>{{0, 0, 1920, 1080}}));
  // A first cut-out after the page alone: its boxes.
  EXPECT_EQ(boxes_of(cutout_awaits(std::nullopt, cutout_at({10, 10, 20, 20}, {{5, 6, 7, 8}}), 1920, 1080)),
            (std::vector<CutoutBox>{{5, 6, 7, 8}}));
}

}  // namespace
}  // namespace platform::gtk
