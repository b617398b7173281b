// SPDX-License-Identifier: MIT
#include "platform/gtk/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform::gtk::display_loss {
namespace {

// Set once on the main thread before any handler can run; never destroyed,
// as the handler may run while the program's statics are going.
const std::function<void()>* g_last_words = nullptr;
std::once_flag g_spoken;

// Xlib calls this with the connection's lock held and ends the process if it
// returns: it never returns.
[[noreturn]] int on_connection_lost(Display* display) {
  std::call_once(g_spoken, [display] {
    std::fprintf(stderr, "tarvio: lost the connection to the X server %s\n", DisplayString(display));
    std::fflush(stderr);
    if (g_last_words != nullptr && *g_last_words) (*g_last_words)();
  });
  _exit(1);
}

}  // namespace

void install(std::function<void()> last_words) {
  if (g_last_words == nullptr) g_last_words = new std::function<void()>(std::move(last_words));
  // GDK put its own in when it opened the display; it ends the process at
  // once, before the program can put back what it changed on the desktop.
  XSetIOErrorHandler(&on_connection_lost);
}

}  // namespace platform::gtk::display_loss
