// SPDX-License-Identifier: MIT
#pragma once
// The cursor poll's thread: at most one, alive only while the pin host window
// lets the cursor pass. The decision that starts it and the poll's own stop
// both happen under the store lock, together with the store's
// cursor_poll_running flag (pin_window.cpp); this class only owns the thread
// and its sleep.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/error.hpp"
#include "platform/threads.hpp"

namespace tarvio::pin::host {

class CursorPoll {
 public:
  CursorPoll() = default;
  ~CursorPoll();
  CursorPoll(const CursorPoll&) = delete;
  CursorPoll& operator=(const CursorPoll&) = delete;

  // Starts body on the thread "pin-cursor-poll", first joining an earlier
  // poll, which has already left its loop when the flag was clear. Any
  // thread, with the store lock held.
  platform::Result<void> start(platform::Task body);

  // Waits one interval; true when the program is stopping the poll. The
  // poll's thread.
  bool sleep();

  // Stops a running poll and joins it within two seconds (it may be waiting
  // for a main loop that has ended). Main thread, after the event loop.
  void stop_and_join();

  // 80 ms; tests shorten it before the first start.
  void set_interval(std::chrono::milliseconds interval);
  // How many polls have started, for tests.
  int started() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::chrono::milliseconds interval_{80};
  int started_ = 0;
  platform::NamedThread thread_;
};

}  // namespace tarvio::pin::host
