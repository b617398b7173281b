// SPDX-License-Identifier: MIT
// snip_probe: watches a snip from outside, as a user's eyes would, on $DISPLAY.
//
//   snip_probe watch [--key KEYSYM | --run COMMAND] [--every MS] [--timeout MS]
//                    [--settle MS] [--exclude X,Y,W,H]... [--until dimmed|change]
//                    [--panel X,Y,W,H] [--trace]
//     Samples rows of the root window, sends the key (or runs the command),
//     and samples again until the screen shows the desktop dimmed to half (the
//     overlay's first painted frame) or, with --until change, anything other
//     than the desktop. Prints one JSON line: when a full-screen window was
//     mapped, when the dimmed frame came, and every frame that was black or
//     neither the desktop nor the dimmed desktop. With --panel, also when a
//     twentieth of the points in that box first showed neither (the page's
//     own panel drawn: the page has painted), waiting for it too. Exit 0
//     when the frame came, 1 on timeout.
//   snip_probe drag X1 Y1 X2 Y2 [--rate MOVES_PER_S] [--seconds S]
//     Presses the left button at (X1, Y1), moves towards (X2, Y2) at the rate
//     and releases there. Prints one JSON line: the screen updates seen
//     during the moves (X DAMAGE on the root window, whoever drew them,
//     grouped by the server's millisecond clock) as frames a second, and the
//     median and 90th percentile gap between them.
//   snip_probe snip-drag X1 Y1 X2 Y2 [--hotkey KEYSYM] [--from X,Y] [--after MS]
//                        [--over MS] [--key KEYSYM] [--key-after MS] [--timeout MS]
//     A user quick off the mark: with the pointer at --from (X1, Y1 when not
//     given), presses the hotkey (F1), and --after (50) ms after a
//     full-screen window was mapped moves to (X1, Y1), presses the left
//     button there, moves to (X2, Y2) over --over (60) ms a move every 5 ms,
//     releases, and --key-after (30) ms later presses --key (Return). Waits until a program takes the CLIPBOARD selection. Prints
//     {"mappedMs","pressMs","releaseMs","keyMs","clipboardMs"} (ms after the
//     hotkey; -1 for what never came). Exit 0 when the clipboard was taken.
//   snip_probe frames [--seconds S]
//     Counts the screen updates over S seconds (3 by default), as drag does.
//   snip_probe desktop
//     Makes the root window's background a busy desktop picture (kept after
//     the probe exits, until the X server ends).
//   snip_probe tray
//     The notification area: takes the system tray selection, docks every
//     icon that asks and prints {"event":"dock","at":S,"window":ID} when an
//     icon asks and {"event":"painted",…} when it first draws (S: seconds
//     since 1970, as bash's EPOCHREALTIME), until it is killed.
//   snip_probe key KEYSYM [--timeout MS]
//     Sends the key and waits until a program takes the CLIPBOARD selection.
//     Prints {"clipboardMs": …}; exit 1 when nobody took it in time.
//   snip_probe hold-focus
//     Another application: a small window titled "focus-holder" that takes
//     the focus and prints "focus-in", "focus-out" and "key NAME" lines for
//     what reaches it, until it is killed.
//   snip_probe stray X,Y,W,H --colour RRGGBB [--colour RRGGBB]... [--every MS]
//                    [--seconds S] [--until-file PATH]
//     Watches a box of the screen that must show only the given colours (a
//     plain desktop, dimmed or shaded): samples it, a point every third pixel
//     each way, until the file exists (or S seconds, 60 by default, passed)
//     and once more after. Prints one JSON line: the frames sampled, those
//     with a point of another colour, the most such points in one frame and
//     when they were first seen. Exit 0 when every frame showed only those
//     colours, 1 otherwise.
//   snip_probe clipboard-owners
//     Prints {"owner":WINDOW,"at":S} each time a program takes the CLIPBOARD
//     selection (S as for tray), after a first line "watching", until it is
//     killed.
//   snip_probe grab-keys MS
//     Another application holding the keyboard for MS milliseconds (as a
//     key chord or an open menu of another program does): an active grab on
//     the root window, which leaves the input focus where it is. Prints
//     "grabbed" once it holds the keyboard; exit 1 when it cannot.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_picture.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The sampled points: a few full-width rows minus the excluded boxes (where
// the page draws its own panels, or the pointer and the magnifier sit).
struct Samples {
  std::vector<int> rows;
  std::vector<std::vector<int>> columns;  // per row, the columns kept
};

Samples choose_samples(int width, int height, const std::vector<Box>& excluded) {
  Samples s;
  for (double f : {0.12, 0.27, 0.42, 0.57, 0.72, 0.87}) {
    const int y = static_cast<int>(f * height);
    std::vector<int> cols;
    for (int x = 3; x < width; x += 7) {
      const bool out = std::any_of(excluded.begin(), excluded.end(), [&](const Box& b) { return b.contains(x, y); });
      if (!out) cols.push_back(x);
    }
    if (cols.empty()) continue;
    s.rows.push_back(y);
    s.columns.push_back(std::move(cols));
  }
  return s;
}

Rgb pixel_of(XImage* image, int x) {
  const unsigned long p = XGetPixel(image, x, 0);
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

std::vector<Rgb> sample(Display* dpy, const Samples& s, int width) {
  std::vector<Rgb> out;
  const Window root = DefaultRootWindow(dpy);
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    XImage* image = XGetImage(dpy, root, 0, s.rows[i], static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    for (int x : s.columns[i]) out.push_back(image ? pixel_of(image, x) : Rgb{});
    if (image) XDestroyImage(image);
  }
  return out;
}

// A grid of points inside one box, read a row of the box at a time (a
// whole box in one request is slower to fetch than its sampled rows).
std::vector<Rgb> sample_box(Display* dpy, const Box& box) {
  std::vector<Rgb> out;
  for (int y = 2; y < box.height; y += 9) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), box.x, box.y + y, static_cast<unsigned>(box.width), 1,
                              AllPlanes, ZPixmap);
    for (int x = 2; x < box.width; x += 9) out.push_back(image ? pixel_of(image, x) : Rgb{});
    if (image) XDestroyImage(image);
  }
  return out;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb halved(const Rgb& c) { return {c.r / 2, c.g / 2, c.b / 2}; }
bool is_black(const Rgb& c) { return c.r <= 6 && c.g <= 6 && c.b <= 6; }

enum class Frame { Desktop, Dimmed, Partial, Black, Other };

// Partial: every point is either the desktop or its dimmed form (a paint
// caught half way). Black: a tenth of the points black where neither form is.
Frame classify(const std::vector<Rgb>& base, const std::vector<Rgb>& now) {
  std::size_t desk = 0, dim = 0, black = 0, either = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const bool d = near(now[i], base[i], 2);
    const bool h = near(now[i], halved(base[i]), 3);
    desk += d;
    dim += h;
    either += d || h;
    if (!d && !h && is_black(now[i]) && !is_black(halved(base[i]))) ++black;
  }
  const std::size_t n = std::max<std::size_t>(base.size(), 1);
  if (desk * 100 >= n * 98) return Frame::Desktop;
  if (dim * 100 >= n * 98) return Frame::Dimmed;
  if (black * 10 >= n) return Frame::Black;
  if (either * 100 >= n * 98) return Frame::Partial;
  return Frame::Other;
}

// The share of points showing neither the desktop nor its dimmed form, nor
// black where the desktop is not: a window drawn before its page has
// painted is no panel.
double changed_share(const std::vector<Rgb>& base, const std::vector<Rgb>& now) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const bool blank = is_black(now[i]) && !is_black(halved(base[i]));
    changed += !near(now[i], base[i], 2) && !near(now[i], halved(base[i]), 3) && !blank;
  }
  return base.empty() ? 0.0 : double(changed) / double(base.size());
}

const char* frame_name(Frame f) {
  switch (f) {
    case Frame::Desktop: return "desktop";
    case Frame::Dimmed: return "dimmed";
    case Frame::Partial: return "partial";
    case Frame::Black: return "black";
    default: return "other";
  }
}

std::optional<Box> parse_box(const char* text) {
  Box b;
  if (std::sscanf(text, "%d,%d,%d,%d", &b.x, &b.y, &b.width, &b.height) != 4) return std::nullopt;
  return b;
}

// NAME is a keysym or a chord of them, "ctrl+c": pressed in order, released
// in reverse.
bool send_key(Display* dpy, const char* name) {
  std::vector<KeyCode> codes;
  std::string rest = name;
  for (std::size_t plus; !rest.empty(); rest = plus == std::string::npos ? "" : rest.substr(plus + 1)) {
    plus = rest.find('+');
    std::string part = rest.substr(0, plus);
    if (part == "ctrl") part = "Control_L";
    if (part == "shift") part = "Shift_L";
    if (part == "alt") part = "Alt_L";
    const KeySym sym = XStringToKeysym(part.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) return false;
    codes.push_back(code);
  }
  for (const KeyCode code : codes) XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
  XFlush(dpy);
  return !codes.empty();
}

pid_t run_command(const std::string& command) {
  pid_t pid = 0;
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  return pid;
}

// A full-screen top-level window was mapped: MapNotify on a child of the root.
bool full_screen_mapped(Display* dpy, int width, int height) {
  bool mapped = false;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != MapNotify) continue;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, event.xmap.window, &attributes) && attributes.width >= width &&
        attributes.height >= height)
      mapped = true;
  }
  return mapped;
}

struct WatchOptions {
  std::string key;
  std::string command;
  double every_ms = 0;
  double timeout_ms = 10000;
  double settle_ms = 0;
  bool until_change = false;
  bool trace = false;  // each change of the frame's kind on stderr
  std::vector<Box> excluded;
  std::optional<Box> panel;
};

int watch(Display* dpy, const WatchOptions& o) {
  const int width = DisplayWidth(dpy, DefaultScreen(dpy));
  const int height = DisplayHeight(dpy, DefaultScreen(dpy));
  const Samples samples = choose_samples(width, height, o.excluded);
  const auto base = sample(dpy, samples, width);
  const auto panel_base = o.panel ? sample_box(dpy, *o.panel) : std::vector<Rgb>{};
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);

  const auto t0 = Clock::now();
  if (!o.key.empty() && !send_key(dpy, o.key.c_str())) {
    std::fprintf(stderr, "snip_probe: unknown key %s\n", o.key.c_str());
    return 2;
  }
  if (!o.command.empty() && run_command(o.command) == 0) {
    std::fprintf(stderr, "snip_probe: cannot run %s\n", o.command.c_str());
    return 2;
  }
  double mapped = -1, painted = -1, first_black = -1, last_black = -1, first_other = -1, panel = -1;
  int frames = 0, black = 0, other = 0;
  Frame last = Frame::Desktop;
  while (true) {
    const double at = ms_since(t0);
    if (mapped < 0 && full_screen_mapped(dpy, width, height)) mapped = at;
    const Frame f = classify(base, sample(dpy, samples, width));
    ++frames;
    if (f == Frame::Black) {
      ++black;
      if (first_black < 0) first_black = at;
      last_black = at;
    }
    if (f == Frame::Other && !o.until_change) {
      ++other;
      if (first_other < 0) first_other = at;
    }
    const bool done = o.until_change ? (f != Frame::Desktop) : (f == Frame::Dimmed);
    if (done && painted < 0) painted = at;
    if (o.panel && panel < 0 && changed_share(panel_base, sample_box(dpy, *o.panel)) >= 0.05) panel = at;
    const bool panel_seen = !o.panel || panel >= 0;
    if (painted >= 0 && panel_seen && at - painted >= o.settle_ms) break;
    if (at > o.timeout_ms) break;
    if (o.trace && f != last) std::fprintf(stderr, "%8.1f ms %s\n", at, frame_name(f));
    last = f;
    if (o.every_ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(o.every_ms));
  }
  std::printf(
      "{\"mappedMs\":%.1f,\"paintedMs\":%.1f,\"frames\":%d,\"blackFrames\":%d,\"firstBlackMs\":%.1f,"
      "\"lastBlackMs\":%.1f,\"otherFrames\":%d,\"firstOtherMs\":%.1f,\"points\":%zu,\"panelMs\":%.1f}\n",
      mapped, painted, frames, black, first_black, last_black, other, first_other, base.size(), panel);
  return painted >= 0 ? 0 : 1;
}

// Screen updates seen on the root window, by server time. One frame of a
// program may land as several rectangles in the same millisecond or the
// next; a gap of two milliseconds or more starts a new frame.
class FrameCounter {
 public:
  explicit FrameCounter(Display* dpy) : dpy_(dpy) {
    int error_base = 0;
    if (!XDamageQueryExtension(dpy, &event_base_, &error_base)) return;
    damage_ = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportRawRectangles);
  }
  ~FrameCounter() {
    if (damage_ != 0) XDamageDestroy(dpy_, damage_);
  }
  bool ready() const { return damage_ != 0; }
  // Reads what has arrived; only updates from `from` on count.
  void drain(bool counting) {
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type != event_base_ + XDamageNotify || !counting) continue;
      const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
      const Time at = damage->timestamp;
      if (frames_.empty() || at >= last_ + 2) {
        frames_.push_back(at);
        areas_.push_back(0);
      }
      areas_.back() += double(damage->area.width) * damage->area.height;
      last_ = at;
    }
  }
  const std::vector<Time>& frames() const { return frames_; }
  // Pixels each frame updated, as the server reported them.
  const std::vector<double>& areas() const { return areas_; }

 private:
  Display* dpy_;
  int event_base_ = 0;
  Damage damage_ = 0;
  std::vector<Time> frames_;
  std::vector<double> areas_;
  Time last_ = 0;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * double(values.size() - 1))];
}

int drag(Display* dpy, int x1, int y1, int x2, int y2, double rate, double seconds) {
  const int moves = std::max(1, static_cast<int>(rate * seconds));
  const auto period = std::chrono::duration<double>(1.0 / rate);
  FrameCounter counter(dpy);
  XTestFakeMotionEvent(dpy, -1, x1, y1, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XSync(dpy, False);
  counter.drain(false);
  auto next = Clock::now();
  for (int i = 1; i <= moves; ++i) {
    next += std::chrono::duration_cast<Clock::duration>(period);
    std::this_thread::sleep_until(next);
    counter.drain(i > 1);
    const int x = x1 + (x2 - x1) * i / moves;
    const int y = y1 + (y2 - y1) * i / moves;
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XFlush(dpy);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XSync(dpy, False);
  counter.drain(false);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
  const auto& frames = counter.frames();
  std::vector<double> gaps;
  for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back(double(frames[i] - frames[i - 1]));
  const double span = double(moves - 1) / rate;
  std::printf(
      "{\"frames\":%zu,\"fps\":%.1f,\"gapMedianMs\":%.1f,\"gapP90Ms\":%.1f,\"pixelsMedian\":%.0f,\"damage\":%s}\n",
      frames.size(), span > 0 ? double(frames.size()) / span : 0.0, percentile(gaps, 0.5), percentile(gaps, 0.9),
      percentile(counter.areas(), 0.5), counter.ready() ? "true" : "false");
  return 0;
}

// Screen updates over a while with no input: a still screen shows none.
int count_frames(Display* dpy, double seconds) {
  FrameCounter counter(dpy);
  XSync(dpy, False);
  const auto t0 = Clock::now();
  while (ms_since(t0) < seconds * 1000) {
    counter.drain(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("{\"frames\":%zu,\"seconds\":%.1f}\n", counter.frames().size(), seconds);
  return 0;
}

int set_busy_desktop(Display* dpy) {
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen);
  const int height = DisplayHeight(dpy, screen);
  if (DefaultDepth(dpy, screen) != 24) {
    std::fprintf(stderr, "snip_probe: desktop needs a 24-bit screen\n");
    return 2;
  }
  auto pixels = snip_probe::busy_desktop(width, height);
  const Window root = DefaultRootWindow(dpy);
  const Pixmap pixmap = XCreatePixmap(dpy, root, width, height, 24);
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                               width, height, 32, width * 4);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(dpy, gc);
  image->data = nullptr;
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  XClearWindow(dpy, root);
  // A compositing manager draws the desktop from the pixmap these name, as
  // desktop-picture setters leave them.
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    XChangeProperty(dpy, root, XInternAtom(dpy, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
  }
  // The background outlives this connection.
  XSetCloseDownMode(dpy, RetainPermanent);
  XSync(dpy, False);
  return 0;
}

// Has the server report each new owner of the CLIPBOARD selection; the
// XFIXES event base, or nothing when the server has no XFIXES.
std::optional<int> watch_clipboard_owner(Display* dpy) {
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) {
    std::fprintf(stderr, "snip_probe: the X server has no XFIXES\n");
    return std::nullopt;
  }
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), clipboard, XFixesSetSelectionOwnerNotifyMask);
  XSync(dpy, False);
  return event_base;
}

struct SnipDragOptions {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::optional<Box> from;  // where the pointer waits (width and height unused)
  std::string hotkey = "F1";
  std::string key = "Return";
  double after_ms = 50;
  double over_ms = 60;
  double key_after_ms = 30;
  double timeout_ms = 20000;
};

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// Whether a program took the CLIPBOARD selection since the last look.
bool clipboard_taken(Display* dpy, int xfixes_base) {
  bool taken = false;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == xfixes_base + XFixesSelectionNotify) taken = true;
  }
  return taken;
}

int snip_drag(Display* dpy, const SnipDragOptions& o) {
  const int width = DisplayWidth(dpy, DefaultScreen(dpy));
  const int height = DisplayHeight(dpy, DefaultScreen(dpy));
  XTestFakeMotionEvent(dpy, -1, o.from ? o.from->x : o.x1, o.from ? o.from->y : o.y1, CurrentTime);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  full_screen_mapped(dpy, width, height);  // what was mapped before the key
  const auto t0 = Clock::now();
  if (!send_key(dpy, o.hotkey.c_str())) return 2;
  double mapped = -1, pressed = -1, released = -1, keyed = -1, clipboard = -1;
  while (mapped < 0 && ms_since(t0) < o.timeout_ms) {
    if (full_screen_mapped(dpy, width, height)) mapped = ms_since(t0);
    else sleep_ms(1);
  }
  if (mapped >= 0) {
    // Owners from here on count: an earlier snip's copy is no answer.
    const auto xfixes = watch_clipboard_owner(dpy);
    if (!xfixes) return 2;
    sleep_ms(o.after_ms - (ms_since(t0) - mapped));
    XTestFakeMotionEvent(dpy, -1, o.x1, o.y1, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XFlush(dpy);
    pressed = ms_since(t0);
    const int steps = std::max(1, static_cast<int>(o.over_ms / 5));
    for (int i = 1; i <= steps; ++i) {
      sleep_ms(pressed + o.over_ms * i / steps - ms_since(t0));
      XTestFakeMotionEvent(dpy, -1, o.x1 + (o.x2 - o.x1) * i / steps, o.y1 + (o.y2 - o.y1) * i / steps, CurrentTime);
      XFlush(dpy);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    released = ms_since(t0);
    sleep_ms(o.key_after_ms);
    if (!send_key(dpy, o.key.c_str())) return 2;
    keyed = ms_since(t0);
    while (clipboard < 0 && ms_since(t0) < o.timeout_ms) {
      if (clipboard_taken(dpy, *xfixes)) clipboard = ms_since(t0);
      else sleep_ms(1);
    }
  }
  std::printf("{\"mappedMs\":%.1f,\"pressMs\":%.1f,\"releaseMs\":%.1f,\"keyMs\":%.1f,\"clipboardMs\":%.1f}\n", mapped,
              pressed, released, keyed, clipboard);
  return clipboard >= 0 ? 0 : 1;
}

int key_to_clipboard(Display* dpy, const char* key, double timeout_ms) {
  const auto event_base = watch_clipboard_owner(dpy);
  if (!event_base) return 2;
  const auto t0 = Clock::now();
  if (!send_key(dpy, key)) return 2;
  while (ms_since(t0) < timeout_ms) {
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == *event_base + XFixesSelectionNotify) {
        std::printf("{\"clipboardMs\":%.1f}\n", ms_since(t0));
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::printf("{\"clipboardMs\":-1}\n");
  return 1;
}

int hold_focus(Display* dpy) {
  const int screen = DefaultScreen(dpy);
  const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 200, 200, 480, 320, 0,
                                            BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XStoreName(dpy, window, "focus-holder");
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy, window, &hints);
  XSelectInput(dpy, window, KeyPressMask | FocusChangeMask);
  XMapRaised(dpy, window);
  XFlush(dpy);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  while (true) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == FocusIn) std::printf("focus-in\n");
    if (event.type == FocusOut) std::printf("focus-out\n");
    if (event.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(sym);
      std::printf("key %s\n", name != nullptr ? name : "?");
    }
  }
}

struct StrayOptions {
  Box box;
  std::vector<Rgb> colours;
  double every_ms = 0;
  double seconds = 60;
  std::string until_file;
};

std::optional<Rgb> parse_colour(const std::string& text) {
  unsigned int rgb = 0;
  if (text.size() != 6 || std::sscanf(text.c_str(), "%6x", &rgb) != 1) return std::nullopt;
  return Rgb{static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff), static_cast<int>(rgb & 0xff)};
}

// The points of the box that show none of the colours.
int stray_points(Display* dpy, const StrayOptions& o) {
  int stray = 0;
  for (int y = 1; y < o.box.height; y += 3) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), o.box.x, o.box.y + y, static_cast<unsigned>(o.box.width),
                              1, AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    for (int x = 1; x < o.box.width; x += 3) {
      const Rgb p = pixel_of(image, x);
      stray += std::none_of(o.colours.begin(), o.colours.end(), [&](const Rgb& c) { return near(p, c, 3); });
    }
    XDestroyImage(image);
  }
  return stray;
}

int watch_stray(Display* dpy, const StrayOptions& o) {
  const auto t0 = Clock::now();
  int frames = 0, stray_frames = 0, most = 0;
  double first = -1;
  bool last = false;
  while (!last) {
    last = ms_since(t0) > o.seconds * 1000 || (!o.until_file.empty() && access(o.until_file.c_str(), F_OK) == 0);
    const double at = ms_since(t0);
    const int stray = stray_points(dpy, o);
    ++frames;
    if (stray > 0) {
      ++stray_frames;
      most = std::max(most, stray);
      if (first < 0) first = at;
    }
    if (o.every_ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(o.every_ms));
  }
  std::printf("{\"frames\":%d,\"strayFrames\":%d,\"mostStrayPoints\":%d,\"firstStrayMs\":%.1f}\n", frames,
              stray_frames, most, first);
  return stray_frames == 0 ? 0 : 1;
}

int grab_keys(Display* dpy, double ms) {
  const int grabbed =
      XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (grabbed != GrabSuccess) {
    std::fprintf(stderr, "snip_probe: keyboard grab refused (%d)\n", grabbed);
    return 1;
  }
  XSync(dpy, False);
  std::printf("grabbed\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
  XUngrabKeyboard(dpy, CurrentTime);
  XSync(dpy, False);
  return 0;
}

double epoch_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int clipboard_owners(Display* dpy) {
  const auto event_base = watch_clipboard_owner(dpy);
  if (!event_base) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("watching\n");
  while (true) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != *event_base + XFixesSelectionNotify) continue;
    const auto* notify = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event);
    std::printf("{\"owner\":%lu,\"at\":%.6f}\n", notify->owner, epoch_seconds());
  }
}

// Icons come and go while the host watches them: a request about a window
// that has just gone is no reason to stop.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

int tray_host(Display* dpy) {
  XSetErrorHandler(ignore_x_errors);
  const int screen = DefaultScreen(dpy);
  int damage_base = 0, error_base = 0;
  if (!XDamageQueryExtension(dpy, &damage_base, &error_base)) {
    std::fprintf(stderr, "snip_probe: the X server has no DAMAGE\n");
    return 2;
  }
  const Window tray = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 320, 32, 0, BlackPixel(dpy, screen),
                                          BlackPixel(dpy, screen));
  XStoreName(dpy, tray, "tray-host");
  const Atom selection = XInternAtom(dpy, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  const Atom opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(dpy, "_XEMBED", False);
  const Atom orientation = XInternAtom(dpy, "_NET_SYSTEM_TRAY_ORIENTATION", False);
  const long horizontal = 0;
  XChangeProperty(dpy, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&horizontal), 1);
  XMapRaised(dpy, tray);
  XSetSelectionOwner(dpy, selection, tray, CurrentTime);
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = DefaultRootWindow(dpy);
  manager.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(dpy, DefaultRootWindow(dpy), False, StructureNotifyMask, &manager);
  XSync(dpy, False);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("{\"event\":\"ready\",\"at\":%.6f}\n", epoch_seconds());
  std::vector<Window> painted;
  int slot = 0;
  while (true) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0) {
      const double at = epoch_seconds();
      const auto icon = static_cast<Window>(event.xclient.data.l[2]);
      std::printf("{\"event\":\"dock\",\"at\":%.6f,\"window\":%lu}\n", at, icon);
      XDamageCreate(dpy, icon, XDamageReportNonEmpty);
      XReparentWindow(dpy, icon, tray, 32 * (slot++ % 10), 0);
      XResizeWindow(dpy, icon, 32, 32);
      XEvent embedded{};
      embedded.xclient.type = ClientMessage;
      embedded.xclient.window = icon;
      embedded.xclient.message_type = xembed;
      embedded.xclient.format = 32;
      embedded.xclient.data.l[0] = CurrentTime;
      embedded.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
      embedded.xclient.data.l[3] = static_cast<long>(tray);
      XSendEvent(dpy, icon, False, NoEventMask, &embedded);
      XMapWindow(dpy, icon);
      XFlush(dpy);
    } else if (event.type == damage_base + XDamageNotify) {
      const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
      XDamageSubtract(dpy, damage->damage, None, None);
      if (std::find(painted.begin(), painted.end(), damage->drawable) == painted.end()) {
        painted.push_back(damage->drawable);
        std::printf("{\"event\":\"painted\",\"at\":%.6f,\"window\":%lu}\n", epoch_seconds(), damage->drawable);
      }
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: snip_probe watch [--key KEYSYM|--run CMD] [--every MS] [--timeout MS] [--settle MS]\n"
               "                        [--exclude X,Y,W,H]... [--until dimmed|change] [--panel X,Y,W,H]\n"
               "       snip_probe drag X1 Y1 X2 Y2 [--rate N] [--seconds S]\n"
               "       snip_probe key KEYSYM [--timeout MS]\n"
               "       snip_probe hold-focus\n"
               "       snip_probe stray X,Y,W,H --colour RRGGBB... [--every MS] [--seconds S] [--until-file F]\n"
               "       snip_probe grab-keys MS\n"
               "       snip_probe clipboard-owners\n"
               "       snip_probe snip-drag X1 Y1 X2 Y2 [--hotkey K] [--from X,Y] [--after MS] [--over MS] [--key K]\n"
               "                            [--key-after MS] [--timeout MS]\n"
               "       snip_probe frames [--seconds S]\n"
               "       snip_probe desktop\n"
               "       snip_probe tray\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "snip_probe: cannot open the display\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  auto option = [&](const char* name) -> std::optional<std::string> {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == name) return args[i + 1];
    return std::nullopt;
  };
  int status = 2;
  if (mode == "watch") {
    WatchOptions o;
    o.key = option("--key").value_or("");
    o.command = option("--run").value_or("");
    o.every_ms = std::atof(option("--every").value_or("0").c_str());
    o.timeout_ms = std::atof(option("--timeout").value_or("10000").c_str());
    o.settle_ms = std::atof(option("--settle").value_or("0").c_str());
    o.until_change = option("--until").value_or("dimmed") == "change";
    o.trace = std::find(args.begin(), args.end(), "--trace") != args.end();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] != "--exclude") continue;
      auto box = parse_box(args[i + 1].c_str());
      if (!box) return usage();
      o.excluded.push_back(*box);
    }
    if (auto panel = option("--panel")) {
      o.panel = parse_box(panel->c_str());
      if (!o.panel) return usage();
    }
    status = watch(dpy, o);
  } else if (mode == "drag" && args.size() >= 4) {
    status = drag(dpy, std::atoi(args[0].c_str()), std::atoi(args[1].c_str()), std::atoi(args[2].c_str()),
                  std::atoi(args[3].c_str()), std::atof(option("--rate").value_or("100").c_str()),
                  std::atof(option("--seconds").value_or("3").c_str()));
  } else if (mode == "key" && !args.empty()) {
    status = key_to_clipboard(dpy, args[0].c_str(), std::atof(option("--timeout").value_or("10000").c_str()));
  } else if (mode == "snip-drag" && args.size() >= 4) {
    SnipDragOptions o;
    o.x1 = std::atoi(args[0].c_str()), o.y1 = std::atoi(args[1].c_str());
    o.x2 = std::atoi(args[2].c_str()), o.y2 = std::atoi(args[3].c_str());
    o.hotkey = option("--hotkey").value_or(o.hotkey);
    if (auto from = option("--from")) {
      o.from = parse_box((*from + ",0,0").c_str());
      if (!o.from) return usage();
    }
    o.key = option("--key").value_or(o.key);
    o.after_ms = std::atof(option("--after").value_or("50").c_str());
    o.over_ms = std::atof(option("--over").value_or("60").c_str());
    o.key_after_ms = std::atof(option("--key-after").value_or("30").c_str());
    o.timeout_ms = std::atof(option("--timeout").value_or("20000").c_str());
    status = snip_drag(dpy, o);
  } else if (mode == "frames") {
    status = count_frames(dpy, std::atof(option("--seconds").value_or("3").c_str()));
  } else if (mode == "desktop") {
    status = set_busy_desktop(dpy);
  } else if (mode == "tray") {
    status = tray_host(dpy);
  } else if (mode == "clipboard-owners") {
    status = clipboard_owners(dpy);
  } else if (mode == "grab-keys" && !args.empty()) {
    status = grab_keys(dpy, std::atof(args[0].c_str()));
  } else if (mode == "hold-focus") {
    status = hold_focus(dpy);
  } else if (mode == "stray" && !args.empty()) {
    StrayOptions o;
    auto box = parse_box(args[0].c_str());
    if (!box) return usage();
    o.box = *box;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] != "--colour") continue;
      auto colour = parse_colour(args[i + 1]);
      if (!colour) return usage();
      o.colours.push_back(*colour);
    }
    if (o.colours.empty()) return usage();
    o.every_ms = std::atof(option("--every").value_or("0").c_str());
    o.seconds = std::atof(option("--seconds").value_or("60").c_str());
    o.until_file = option("--until-file").value_or("");
    status = watch_stray(dpy, o);
  } else {
    status = usage();
  }
  XCloseDisplay(dpy);
  return status;
}
