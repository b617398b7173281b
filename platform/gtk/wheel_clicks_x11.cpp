// SPDX-License-Identifier: MIT
// Raw button events of XInput 2: the server sends them to every client that
// selects them on the root window, for every pointer, XTest's included.
// Buttons 4 and 5 are the wheel's clicks up and down; 6 and 7, a wheel's
// sideways clicks, are neither the wheel's count nor another button.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/gtk/x11_connection.hpp"
#include "platform/wheel_clicks.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class X11WheelClicks final : public WheelClicks {
 public:
  X11WheelClicks(x11::DisplayPtr display, int opcode, int wake_read, int wake_write)
      : display_(std::move(display)), opcode_(opcode), wake_read_(wake_read), wake_write_(wake_write) {
    thread_ = std::thread([this] { run(); });
  }
  ~X11WheelClicks() override {
    const char byte = 0;
    (void)!write(wake_write_, &byte, 1);
    thread_.join();
    close(wake_read_);
    close(wake_write_);
  }

  Count count() const override {
    Count c;
    c.down = down_.load();
    if (const auto at = last_.load(); at != 0) c.last = Clock::time_point(Clock::duration(at));
    if (const auto at = other_press_.load(); at != 0) c.other_press = Clock::time_point(Clock::duration(at));
    return c;
  }

 private:
  void take(XEvent& event) {
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_.get(), cookie)) return;
    if (cookie->evtype == XI_RawButtonPress) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const int step = raw->detail == 5 ? 1 : raw->detail == 4 ? -1 : 0;
      if (step != 0) {
        down_ += step;
        last_ = Clock::now().time_since_epoch().count();
      } else if (raw->detail != 6 && raw->detail != 7) {
        other_press_ = Clock::now().time_since_epoch().count();
      }
    }
    XFreeEventData(display_.get(), cookie);
  }

  void run() {
    Display* display = display_.get();
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_read_, POLLIN, 0}};
    while (true) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take(event);
      }
      if (poll(fds, 2, -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
    }
  }

  x11::DisplayPtr display_;
  int opcode_;
  int wake_read_;
  int wake_write_;
  std::atomic<std::int64_t> down_{0};
  std::atomic<Clock::rep> last_{0};
  std::atomic<Clock::rep> other_press_{0};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WheelClicks> listen_to_wheel_clicks() {
  auto display = x11::open_display();
  if (!display) return nullptr;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return nullptr;
  // From 2.1 on raw events come also while another client grabs the pointer:
  // a window manager grabs the button that focuses a window on its press.
  int major = 2, minor = 2;
  if (XIQueryVersion(display.get(), &major, &minor) != Success) return nullptr;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
  XSync(display.get(), False);
  int wake[2];
  if (pipe(wake) != 0) return nullptr;
  return std::make_unique<X11WheelClicks>(std::move(display), opcode, wake[0], wake[1]);
}

}  // namespace platform
