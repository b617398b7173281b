// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/gtk/x11_connection.hpp"
#include "platform/monitors.hpp"

namespace platform {
namespace {

// Lists the monitors of the X display, opening a connection for each call. RandR 1.5 is asked
// first; when it is missing, fails or names no monitor, the whole root window is reported as one.
// Without a display the list is empty.
class X11Monitors final : public Monitors {
 public:
  std::vector<MonitorRecord> enumerate() override {
    std::vector<MonitorRecord> out;
    auto display = x11::open_display();
    if (!display) return out;
    Display* dpy = display.get();
    // One value for all monitors: a window scale of 2 gives 192.
    const double dpi = 96.0 * window_scale();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Version 1.5 or 2.0 passes, 1.4 does not.
    bool randr15 = XRRQueryExtension(dpy, &event_base, &error_base) &&
                   XRRQueryVersion(dpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (randr15) {
      x11::ErrorTrap trap(dpy);
      int count = 0;
      XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
      for (int i = 0; monitors && i < count; ++i) {
        char* name = monitors[i].name ? XGetAtomName(dpy, monitors[i].name) : nullptr;
        out.push_back({name ? name : "", monitors[i].x, monitors[i].y, monitors[i].width,
                       monitors[i].height, dpi});
        if (name) XFree(name);
      }
      if (monitors) XRRFreeMonitors(monitors);
      // X errors arrive late, so the list counts only after the sync; otherwise it is dropped,
      // lest the root be added to it.
      if (trap.sync_error() == 0 && !out.empty()) return out;
      out.clear();
    }
    // Without RandR monitors the whole root is one display.
    Screen* screen = DefaultScreenOfDisplay(dpy);
    out.push_back({"screen", 0, 0, WidthOfScreen(screen), HeightOfScreen(screen), dpi});
    return out;
  }
};

}  // namespace

std::unique_ptr<Monitors> create_monitors() { return std::make_unique<X11Monitors>(); }

}  // namespace platform
