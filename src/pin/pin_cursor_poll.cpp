// SPDX-License-Identifier: MIT
#include "pin/pin_cursor_poll.hpp"

namespace tarvio::pin::host {

CursorPoll::~CursorPoll() { stop_and_join(); }

platform::Result<void> CursorPoll::start(platform::Task body) {
  platform::NamedThread finished;
  {
    std::lock_guard lock(mutex_);
    finished = std::move(thread_);
  }
  // The earlier poll cleared the running flag under the store lock, which
  // this caller now holds: it has nothing left to do but return.
  if (finished.joinable()) finished.join();
  auto thread = platform::spawn_thread("pin-cursor-poll", 0, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  std::lock_guard lock(mutex_);
  thread_ = std::move(*thread);
  ++started_;
  return {};
}

bool CursorPoll::sleep() {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, interval_, [this] { return stopping_; });
}

void CursorPoll::stop_and_join() {
  platform::NamedThread running;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    running = std::move(thread_);
  }
  wake_.notify_all();
  if (running.joinable()) (void)running.join_within(std::chrono::seconds(2));
}

void CursorPoll::set_interval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  interval_ = interval;
}

int CursorPoll::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace tarvio::pin::host
