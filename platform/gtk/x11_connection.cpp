// SPDX-License-Identifier: MIT
#include "platform/gtk/x11_connection.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::x11 {
namespace {

// The connections this program opened itself, whose errors it traps.
struct OurDisplays {
  std::mutex lock;
  std::vector<Display*> list;
  XErrorHandler previous_handler = nullptr;
};

// Never destroyed: a worker's connection may report an error, or be closed,
// while the program's statics go.
OurDisplays& our_displays() {
  static auto* displays = new OurDisplays;
  return *displays;
}

// Errors arrive on the thread that reads its connection, and each of our
// connections has one thread, so a thread-local slot is enough.
thread_local int recorded_error = 0;

int record_error(Display* display, XErrorEvent* event) {
  auto& ours = our_displays();
  XErrorHandler chain = nullptr;
  {
    std::lock_guard lock(ours.lock);
    if (std::find(ours.list.begin(), ours.list.end(), display) == ours.list.end()) {
      chain = ours.previous_handler;
    } else {
      if (recorded_error == 0) recorded_error = event->error_code;
      return 0;
    }
  }
  return chain ? chain(display, event) : 0;
}

// GDK installs its own handler when it opens its display, possibly after us,
// so ours is put back (chaining to whatever was there) on every open.
void ensure_handler() {
  auto& ours = our_displays();
  std::lock_guard lock(ours.lock);
  XErrorHandler before = XSetErrorHandler(record_error);
  if (before != record_error) ours.previous_handler = before;
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  {
    auto& ours = our_displays();
    std::lock_guard lock(ours.lock);
    std::erase(ours.list, display);
  }
  XCloseDisplay(display);
}

DisplayPtr open_display() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  {
    auto& ours = our_displays();
    std::lock_guard lock(ours.lock);
    ours.list.push_back(display);
  }
  ensure_handler();
  return DisplayPtr(display);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), saved_(recorded_error) {
  ensure_handler();
  XSync(display_, False);  // errors of earlier requests belong to nobody here
  recorded_error = 0;
}

ErrorTrap::~ErrorTrap() { recorded_error = saved_; }

int ErrorTrap::sync_error() {
  XSync(display_, False);
  return recorded_error;
}

int ErrorTrap::error() const { return recorded_error; }

std::string error_text(Display* display, int code) {
  char text[256] = "";
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::vector<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual_type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace platform::x11
