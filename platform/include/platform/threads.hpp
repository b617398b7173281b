// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/main_thread.hpp"

namespace platform {

// A joinable thread with a name (at most 15 characters reach the system) and
// an optional stack size. The owner joins it; destroying a joinable thread
// joins it too, so no thread outlives its owner by accident.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();

  bool joinable() const { return started_; }
  void join();
  // Joins when the thread ends within `limit`; otherwise lets it run on alone
  // and answers false. For owners that must not hang an exit on a thread
  // that waits for a main loop which is gone.
  bool join_within(std::chrono::milliseconds limit);
  // Lets the thread run on alone; for the process-lifetime threads the start-up
  // sequence asks for (watchdog, probes).
  void detach();

 private:
  friend Result<NamedThread> spawn_thread(std::string name, std::size_t stack_bytes, Task body);
  unsigned long handle_ = 0;
  bool started_ = false;
};

// Starts body on a new thread. Any thread. name may be empty (no name set);
// stack_bytes 0 means the system default. Fails with the system's reason when
// the thread cannot be created.
Result<NamedThread> spawn_thread(std::string name, std::size_t stack_bytes, Task body);

// Lowers the calling thread's scheduling priority (nice 10) for work nobody
// waits for yet, so that it takes only the cores the rest of the program
// leaves idle; threads it starts afterwards inherit the lower priority. An
// unprivileged thread cannot raise it again: call it on a thread of its own.
// Any thread.
void lower_this_thread_priority();

// Owns threads that run until they end on their own (probes, a snip's
// capture worker) or until their body sees `stopping()` (the snip watchdog).
// The destructor raises the stop flag, wakes waiters and joins each thread
// within the join limit, letting a late one go rather than hanging the exit.
// start: any thread.
class OwnedThreads {
 public:
  explicit OwnedThreads(std::chrono::milliseconds join_limit) : join_limit_(join_limit) {}
  ~OwnedThreads();
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Threads whose body has returned are joined first (at once), so an owner
  // that starts a thread per use holds only the ones still running.
  Result<void> start(std::string name, Task body);
  // Threads started whose body has not returned yet.
  std::size_t running() const;
  // What the destructor does, earlier: for owners that must stop their
  // threads while the rest of the program still exists. Later starts still
  // run but see `stopping()`.
  void stop_and_join();
  // Waits up to `delay` for the stop flag; true when it was raised.
  bool wait_for_stop(std::chrono::milliseconds delay);
  bool stopping() const;

 private:
  struct Held {
    NamedThread thread;
    std::shared_ptr<std::atomic<bool>> ended;  // set as its body returns
  };
  void join_ended();

  const std::chrono::milliseconds join_limit_;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::vector<Held> threads_;
};

// Named worker threads running queued tasks in order of submission. The
// async runtime is a fixed set. The blocking pool grows: its work may hold a
// thread for as long as a user keeps a dialog open, so a task that finds
// every thread busy starts another, up to max_workers; the extra threads stay
// for the pool's life. submit: any thread. The destructor finishes queued
// tasks and joins.
class ThreadPool {
 public:
  // The most threads a blocking pool grows to.
  static constexpr std::size_t kBlockingMax = 64;

  // max_workers below workers means a fixed set of `workers`.
  ThreadPool(std::string name, std::size_t workers, std::size_t max_workers = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Task task);
  // Threads started so far. Any thread.
  std::size_t worker_count();

 private:
  bool start_worker_locked();
  void worker_loop();
  const std::string name_;
  const std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<NamedThread> workers_;
};

}  // namespace platform
