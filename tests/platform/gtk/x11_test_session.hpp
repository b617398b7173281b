// SPDX-License-Identifier: MIT
// Helpers for tests that drive a real X server: a private Xvfb with GTK on
// the test's main thread, the main loop pumped until a condition holds,
// xdotool as the user's hands, helper programs such as a tray host, and a
// second X client standing in for another program.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "test_support/pump.hpp"

namespace x11_test {

// A private Xvfb for this test process. Tests of the display tier run in
// parallel on one shared server, and these tests toggle Num Lock and Caps
// Lock, grab keys and run a tray host: each process gets its own server so
// none of that leaks into another test. The server lives until the process
// ends.
class PrivateServer {
 public:
  static ::testing::AssertionResult start() {
    static PrivateServer server;
    return server.status_;
  }

 private:
  PrivateServer() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
      status_ = ::testing::AssertionFailure() << "/usr/bin/Xvfb missing: install the Debian package xvfb";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      status_ = ::testing::AssertionFailure() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(fds[1], 3);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      status_ = ::testing::AssertionFailure() << "Xvfb did not report a display number";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    status_ = ::testing::AssertionSuccess();
  }
  ~PrivateServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
  ::testing::AssertionResult status_ = ::testing::AssertionFailure() << "not started";
};

// GDK (and GTK) on this process's private server.
inline ::testing::AssertionResult open_gdk() {
  if (gdk_display_get_default() != nullptr) return ::testing::AssertionSuccess();
  if (auto started = PrivateServer::start(); !started) return started;
  if (!gtk_init_check(nullptr, nullptr)) {
    return ::testing::AssertionFailure() << "cannot open display " << std::getenv("DISPLAY");
  }
  return ::testing::AssertionSuccess();
}

// A helper program on the private server, ended with the test.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Helper() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

 private:
  pid_t pid_ = -1;
};

using test_support::pump_until;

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
