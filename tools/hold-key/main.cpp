// SPDX-License-Identifier: MIT
// hold_key <keysym>: grabs the key (with and without Lock and NumLock) on the
// root window of $DISPLAY, prints "holding <keysym>" and keeps the grab until
// it is killed. Exits 1 when the key is unknown or another client holds it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>

namespace {

bool g_refused = false;

int on_error(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_key <keysym>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "hold_key: cannot open display\n");
    return 1;
  }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) {
    std::fprintf(stderr, "hold_key: unknown key %s\n", argv[1]);
    return 1;
  }
  XSetErrorHandler(on_error);
  Window root = DefaultRootWindow(display);
  for (unsigned modifiers : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(display, code, modifiers, root, True, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (g_refused) {
    std::fprintf(stderr, "hold_key: %s is held by another client\n", argv[1]);
    return 1;
  }
  std::printf("holding %s\n", argv[1]);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
