// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif
// Private X connections for capture, window lists and the clipboard. Each
// connection belongs to one thread; nothing here is shared with GDK's own.

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens $DISPLAY and registers the connection with the error recorder; null
// when no server answers.
DisplayPtr open_display();

// X protocol errors on our connections are recorded for the thread that
// caused them instead of ending the process; errors on other connections (GDK)
// go to the handler that was installed before ours.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server (XSync) and answers the first error seen since the
  // trap was set, 0 for none.
  int sync_error();
  // The first error seen so far without a round trip.
  int error() const;

 private:
  Display* display_;
  int saved_;
};

std::string error_text(Display* display, int code);

Atom atom(Display* display, const char* name);

// A 32-bit-format property as longs (Xlib's representation), empty when
// absent or of another type.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type);

}  // namespace platform::x11
