// SPDX-License-Identifier: MIT
// Motion events of XInput 2 on a connection of their own, read from the GTK
// main loop. Raw motion comes from every device that moves the pointer,
// whatever window it is over and whoever grabs it, but a warp of the pointer
// (a program placing it) makes none; the root window's own motion events
// come with warps too, though only where no window below selects them.
// Together they report nearly every move at once; the caller's own look at
// the pointer catches the rest. Each batch of events that the loop finds
// waiting costs one pointer query, not one per move.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <glib.h>

#include <cmath>
#include <optional>

#include "platform/gtk/x11_connection.hpp"
#include "platform/pointer_motion.hpp"

namespace platform {
namespace {

class X11PointerMotionWatch;

struct MotionSource {
  GSource base;
  X11PointerMotionWatch* watch;
  gpointer fd_tag;
};

class X11PointerMotionWatch final : public PointerMotionWatch {
 public:
  X11PointerMotionWatch(x11::DisplayPtr display, int opcode, std::function<void(Position)> on_moved);
  ~X11PointerMotionWatch() override {
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
  }
  X11PointerMotionWatch(const X11PointerMotionWatch&) = delete;
  X11PointerMotionWatch& operator=(const X11PointerMotionWatch&) = delete;

  bool events_waiting() const { return XQLength(display_.get()) > 0; }

  // Takes every event that has come; when one was a move, tells where the
  // pointer is now: where the last event says, when it was a motion event
  // (it carries the position), or else as the server answers.
  void take_events() {
    Display* display = display_.get();
    bool moved = false;
    std::optional<Position> known;
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_) continue;
      if (cookie->evtype == XI_RawMotion) {
        moved = true;
        known.reset();
      } else if (cookie->evtype == XI_Motion && XGetEventData(display, cookie)) {
        const auto* motion = static_cast<const XIDeviceEvent*>(cookie->data);
        moved = true;
        known = Position{static_cast<int>(std::lround(motion->root_x)), static_cast<int>(std::lround(motion->root_y))};
        XFreeEventData(display, cookie);
      }
    }
    if (!moved) return;
    if (!known) known = pointer_position();
    if (known) on_moved_(*known);
  }

 private:
  std::optional<Position> pointer_position() const {
    Display* display = display_.get();
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &buttons)) {
      return std::nullopt;
    }
    return Position{root_x, root_y};
  }

  x11::DisplayPtr display_;
  int opcode_;
  std::function<void(Position)> on_moved_;
  MotionSource* source_ = nullptr;
};

gboolean prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<MotionSource*>(source)->watch->events_waiting();
}

gboolean check(GSource* source) {
  auto* motion = reinterpret_cast<MotionSource*>(source);
  const GIOCondition ready = g_source_query_unix_fd(source, motion->fd_tag);
  return (ready & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0 || motion->watch->events_waiting();
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* motion = reinterpret_cast<MotionSource*>(source);
  if ((g_source_query_unix_fd(source, motion->fd_tag) & (G_IO_HUP | G_IO_ERR)) != 0) return G_SOURCE_REMOVE;
  motion->watch->take_events();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs motion_source_funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

X11PointerMotionWatch::X11PointerMotionWatch(x11::DisplayPtr display, int opcode,
                                             std::function<void(Position)> on_moved)
    : display_(std::move(display)), opcode_(opcode), on_moved_(std::move(on_moved)) {
  GSource* source = g_source_new(&motion_source_funcs, sizeof(MotionSource));
  source_ = reinterpret_cast<MotionSource*>(source);
  source_->watch = this;
  source_->fd_tag = g_source_add_unix_fd(source, ConnectionNumber(display_.get()), G_IO_IN);
  // Ahead of the page's drawing: a click may follow the move closely.
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_name(source, "pointer-motion");
  g_source_attach(source, nullptr);
}

}  // namespace

std::unique_ptr<PointerMotionWatch> watch_pointer_motion(std::function<void(Position)> on_moved) {
  auto display = x11::open_display();
  if (!display) return nullptr;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return nullptr;
  // Raw events came with 2.0; from 2.1 on they come also while another
  // client grabs the pointer (a window manager's drag, a menu).
  int major = 2, minor = 2;
  if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2) return nullptr;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_Motion);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
  XSync(display.get(), False);
  return std::make_unique<X11PointerMotionWatch>(std::move(display), opcode, std::move(on_moved));
}

}  // namespace platform
