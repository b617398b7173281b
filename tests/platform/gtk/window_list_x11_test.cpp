// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/window_list.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A client of its own, as another program would be.
class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) {}
  ~TestClient() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  Window map(int x, int y, unsigned w, unsigned h, const char* instance, const char* cls, bool utility = false) {
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0xffffff);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = int(w), hints.height = int(h);
    XSetWMNormalHints(display_, window, &hints);
    XClassHint class_hint{const_cast<char*>(instance), const_cast<char*>(cls)};
    XSetClassHint(display_, window, &class_hint);
    if (utility) {
      Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
      Atom utility_type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_UTILITY", False);
      XChangeProperty(display_, window, type, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&utility_type), 1);
    }
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

 private:
  Display* display_;
};

std::optional<platform::WindowFacts> find(platform::WindowList& list, Window window) {
  for (auto& facts : list.top_level_windows(2048))
    if (facts.handle == window) return facts;
  return std::nullopt;
}

std::string describe(platform::WindowList& list, Window window) {
  auto all = list.top_level_windows(2048);
  std::string text = std::to_string(all.size()) + " windows; ";
  auto facts = find(list, window);
  if (!facts) return text + "ours absent";
  return text + "visible " + std::to_string(facts->visible) + ", frame " + std::to_string(facts->frame.has_value());
}

// Waits until the window manager lists the window as mapped. A window mapped
// while the session's window manager is still starting can be dropped by it,
// so the map request is repeated now and then.
std::optional<platform::WindowFacts> wait_listed(platform::WindowList& list, Display* client, Window window) {
  auto deadline = Clock::now() + std::chrono::seconds(15);
  for (int round = 1; Clock::now() < deadline; ++round) {
    auto facts = find(list, window);
    if (facts && facts->visible && facts->frame) return facts;
    if (round % 50 == 0) {
      XUnmapWindow(client, window);
      XMapWindow(client, window);
      XSync(client, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The session starts the window manager in the background; a window mapped
// while it is still starting may never be managed.
void wait_for_window_manager(Display* d) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                       &data);
    if (data) XFree(data);
    if (count == 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "no window manager announced itself (openbox missing?)";
}

TEST(X11WindowList, ListsAMappedWindowWithItsFrameAndMarksOurOwn) {
  TestClient client;
  ASSERT_NE(client.display(), nullptr);
  wait_for_window_manager(client.display());
  Window other = client.map(140, 120, 320, 200, "other_app", "OtherApp");
  Window ours = client.map(300, 300, 120, 80, platform::kOwnWindowClass, platform::kOwnWindowClass, true);
  auto list = platform::create_window_list();

  auto facts = wait_listed(*list, client.display(), other);
  ASSERT_TRUE(facts) << "the test window never showed up in the window list: " << describe(*list, other);
  EXPECT_EQ(facts->class_name, "OtherApp");
  EXPECT_FALSE(facts->own_marker);
  EXPECT_FALSE(facts->cloaked);
  EXPECT_EQ(facts->kind, platform::WindowKind::Normal);
  // The frame holds the client area: the window manager may add decorations.
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(client.display(), other, DefaultRootWindow(client.display()), 0, 0, &x, &y, &child);
  EXPECT_LE(facts->frame->x, x);
  EXPECT_LE(facts->frame->y, y);
  EXPECT_GE(facts->frame->x + facts->frame->width, x + 320);
  EXPECT_GE(facts->frame->y + facts->frame->height, y + 200);
  EXPECT_LT(facts->frame->width, 320 + 64);

  auto own = wait_listed(*list, client.display(), ours);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->own_marker);
  EXPECT_EQ(own->kind, platform::WindowKind::Tool);

  // Topmost first: the window mapped last is above the first.
  auto all = list->top_level_windows(2048);
  auto at = [&](Window w) {
    return std::find_if(all.begin(), all.end(), [&](auto& f) { return f.handle == w; }) - all.begin();
  };
  EXPECT_LT(at(ours), at(other));

  // Minimised: listed as cloaked. The request is repeated because openbox
  // drops it now and then while it is still settling a new window.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  bool cloaked = false;
  for (int round = 0; !cloaked && Clock::now() < deadline; ++round) {
    if (round % 25 == 0) {
      XIconifyWindow(client.display(), other, DefaultScreen(client.display()));
      XSync(client.display(), False);
    }
    auto now = find(*list, other);
    cloaked = now && now->cloaked;
    if (!cloaked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(cloaked);
}

TEST(X11WindowList, LimitIsHonoured) {
  auto list = platform::create_window_list();
  EXPECT_TRUE(list->top_level_windows(0).empty());
}

}  // namespace
