// SPDX-License-Identifier: MIT
// Helpers for tests that drive the real X server of scripts/xsession: GDK set
// up on the test's main thread, the main loop pumped until a condition holds,
// xdotool as the user's hands, and a second X client standing in for another
// program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace x11_test {

// GDK on $DISPLAY; a missing display fails the test instead of skipping it.
inline ::testing::AssertionResult open_gdk() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return ::testing::AssertionFailure() << "DISPLAY is unset: run under scripts/xsession (packages xvfb, openbox)";
  }
  if (gdk_display_get_default() == nullptr && !gdk_init_check(nullptr, nullptr)) {
    return ::testing::AssertionFailure() << "cannot open display " << display;
  }
  return ::testing::AssertionSuccess();
}

// Runs the default main context until `done` holds or the deadline passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

inline ::testing::AssertionResult xdotool(const std::string& arguments) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) {
    return ::testing::AssertionFailure() << "/usr/bin/xdotool missing: install the Debian package xdotool";
  }
  std::string command = "/usr/bin/xdotool " + arguments;
  int status = std::system(command.c_str());
  if (status != 0) return ::testing::AssertionFailure() << command << " exited with " << status;
  return ::testing::AssertionSuccess();
}

// Another program on the same display, with its own connection.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool connected() const { return display_ != nullptr; }

  // Grabs the key on the root window; false when the server refuses it
  // (BadAccess: someone else holds it).
  bool grab(KeySym sym, unsigned modifiers) {
    last_error() = 0;
    XErrorHandler previous = XSetErrorHandler(&OtherClient::record_error);
    XGrabKey(display_, XKeysymToKeycode(display_, sym), modifiers, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return last_error() == 0;
  }

  void ungrab(KeySym sym, unsigned modifiers) {
    XUngrabKey(display_, XKeysymToKeycode(display_, sym), modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  static int& last_error() {
    static int code = 0;
    return code;
  }
  static int record_error(Display*, XErrorEvent* event) {
    last_error() = event->error_code;
    return 0;
  }

  Display* display_;
};

}  // namespace x11_test
