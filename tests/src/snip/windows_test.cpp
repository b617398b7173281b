// SPDX-License-Identifier: MIT
#include "snip/windows.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fake/capture_fakes.hpp"

namespace tarvio::snip::windows {
namespace {

using platform::WindowFacts;
using platform::WindowKind;

// Checks which desktop windows count as candidates, and how listing and point lookup walk them.
// The builder gives a visible, framed window with a fixed pid, and tests change the facts they
// care about. The candidate rule is tested on such facts directly; enumerate_windows and
// top_level_window_at then run on the fake desktop, whose list is ordered topmost first. Both
// walks skip windows the rule rejects and stop at the same limit.
WindowFacts window(platform::WindowHandle handle, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   std::string cls = "App") {
  WindowFacts f;
  f.handle = handle;
  f.class_name = std::move(cls);
  f.visible = true;
  f.pid = 424242;
  f.frame = platform::WindowBounds{x, y, w, h};
  return f;
}

TEST(CandidateWindow, FollowsTheRulesInOrder) {
  const std::int64_t own = ::getpid();
  auto base = [] { return window(1, 0, 0, 100, 100); };
  // Visible by default, as the rule requires of an icon view; the size of 1 by 1 does not matter
  // to it.
  WindowFacts icon_view = window(9, 0, 0, 1, 1, "SHELLDLL_DefView");
  struct Case {
    const char* what;
    std::function<void(WindowFacts&)> change;
    bool candidate;
  };
  // A tool window is dropped unless its class is a taskbar or a desktop host with a visible icon
  // view. A missing pid is not taken for ours.
  const Case cases[] = {
      {"plain visible window", [](WindowFacts&) {}, true},
      {"hidden", [](WindowFacts& f) { f.visible = false; }, false},
      {"wallpaper manager", [](WindowFacts& f) { f.class_name = "DesktopWallpaperManager"; }, false},
      {"our process", [&](WindowFacts& f) { f.pid = own; }, false},
      {"our window marker", [](WindowFacts& f) { f.own_marker = true; }, false},
      {"no pid", [](WindowFacts& f) { f.pid.reset(); }, true},
      {"cloaked", [](WindowFacts& f) { f.cloaked = true; }, false},
      {"tool window", [](WindowFacts& f) { f.kind = WindowKind::Tool; }, false},
      {"taskbar tool window", [](WindowFacts& f) { f.kind = WindowKind::Tool, f.class_name = "Shell_TrayWnd"; }, true},
      {"second taskbar", [](WindowFacts& f) { f.kind = WindowKind::Tool, f.class_name = "Shell_SecondaryTrayWnd"; }, true},
      {"dock", [](WindowFacts& f) { f.kind = WindowKind::Dock; }, true},
      {"desktop window type", [](WindowFacts& f) { f.kind = WindowKind::Desktop; }, true},
      {"WorkerW without icon view", [](WindowFacts& f) { f.class_name = "WorkerW"; }, false},
      {"WorkerW with icon view", [&](WindowFacts& f) { f.class_name = "WorkerW", f.children = {icon_view}; }, true},
      {"Progman with hidden icon view",
       [&](WindowFacts& f) {
         f.class_name = "Progman";
         f.children = {icon_view};
         // Hides the copy in the child list; icon_view itself stays visible for the cases that
         // follow.
         f.children[0].visible = false;
       },
       false},
      {"Progman tool window with icon view",
       [&](WindowFacts& f) { f.class_name = "Progman", f.kind = WindowKind::Tool, f.children = {icon_view}; }, true},
      {"icon view as 65th child",
       [&](WindowFacts& f) {
         f.class_name = "Progman";
         // These 64 children use up the search limit, so the icon view at index 64 is not found.
         f.children.assign(64, window(2, 0, 0, 1, 1, "Other"));
         f.children.push_back(icon_view);
       },
       false},
      {"icon view as 64th child",
       [&](WindowFacts& f) {
         f.class_name = "Progman";
         // With 63 ahead of it, the icon view is the last child the search still reaches.
         f.children.assign(63, window(2, 0, 0, 1, 1, "Other"));
         f.children.push_back(icon_view);
       },
       true},
  };
  for (const Case& c : cases) {
    WindowFacts f = base();
    c.change(f);
    EXPECT_EQ(is_candidate_window(f, own), c.candidate) << c.what;
  }
}

class WindowWalk : public ::testing::Test {
 protected:
  // The fake desktop is shared state, so it is reset before and after each test to keep windows
  // from leaking between them.
  void SetUp() override { platform::fake::reset(); }
  void TearDown() override { platform::fake::reset(); }
  std::vector<WindowFacts>& windows() { return platform::fake::desktop().windows; }
};

TEST_F(WindowWalk, ListsCountedWindowsTopmostFirstFromEightPixels) {
  WindowFacts ours = window(5, 0, 0, 500, 500);
  ours.own_marker = true;
  WindowFacts frameless = window(6, 0, 0, 50, 50);
  frameless.frame.reset();
  // Of these, 1 and 4 remain: 8 pixels a side is just enough, 7 in either direction is too small,
  // and the marked and frameless windows drop out. The negative origin of window 4 is kept as it
  // is.
  windows() = {ours, window(1, 10, 20, 8, 8), window(2, 0, 0, 7, 100), window(3, 0, 0, 100, 7), frameless,
               window(4, -50, -60, 300, 200)};
  auto rects = enumerate_windows();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x, 10);
  EXPECT_EQ(rects[0].y, 20);
  EXPECT_EQ(rects[0].width, 8);
  EXPECT_EQ(rects[1].x, -50);
  EXPECT_EQ(rects[1].height, 200);
}

TEST_F(WindowWalk, PointOnTheRightOrBottomEdgeFindsTheWindowBelow) {
  WindowFacts cloaked = window(9, 0, 0, 1000, 1000);
  cloaked.cloaked = true;
  // The cloaked window lies on top of the points from 100 to 400 and must be looked through.
  // Window 1 covers 100 to 149, since 100 + 50 = 150 is already outside, so a point at 150 falls
  // to window 2.
  windows() = {cloaked, window(1, 100, 100, 50, 50), window(2, 0, 0, 400, 400)};
  EXPECT_EQ(top_level_window_at(100, 100), 1u);
  EXPECT_EQ(top_level_window_at(149, 149), 1u);
  EXPECT_EQ(top_level_window_at(150, 120), 2u);
  EXPECT_EQ(top_level_window_at(120, 150), 2u);
  EXPECT_EQ(top_level_window_at(400, 0), std::nullopt);
  EXPECT_EQ(top_level_window_at(-1, 0), std::nullopt);
}

TEST_F(WindowWalk, StopsAfter2048Windows) {
  for (int i = 0; i < 2047; ++i) {
    windows().push_back(window(100 + i, 0, 0, 10, 10));
    // Hidden windows are not listed but still count towards the limit.
    windows().back().visible = false;
  }
  windows().push_back(window(1, 0, 0, 10, 10));  // the 2048th: examined
  windows().push_back(window(2, 20, 0, 10, 10));  // beyond the limit
  auto rects = enumerate_windows();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x, 0);
  // The point lies inside window 2, which spans 20 to 29, so finding nothing shows that the lookup
  // stops at the limit too.
  EXPECT_EQ(top_level_window_at(25, 5), std::nullopt);
}

}  // namespace
}  // namespace tarvio::snip::windows
