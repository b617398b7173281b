// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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

// A fixed set of named worker threads running queued tasks in order of
// submission. The async runtime and the blocking pool are two of these.
// submit: any thread. The destructor finishes queued tasks and joins.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Task task);

 private:
  void worker_loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<NamedThread> workers_;
};

}  // namespace platform
