// SPDX-License-Identifier: MIT
#include "platform/threads.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace platform {
namespace {

struct ThreadStart {
  std::string name;
  Task body;
};

void* thread_entry(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  if (!start->name.empty()) {
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  }
  start->body();
  return nullptr;
}

}  // namespace

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(other.handle_), started_(other.started_) {
  other.started_ = false;
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    started_ = other.started_;
    other.started_ = false;
  }
  return *this;
}

NamedThread::~NamedThread() { join(); }

void NamedThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void NamedThread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}

Result<NamedThread> spawn_thread(std::string name, std::size_t stack_bytes, Task body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      pthread_attr_destroy(&attr);
      return fail(ErrorCode::Failed, std::strerror(rc));
    }
  }
  auto* start = new ThreadStart{std::move(name), std::move(body)};
  pthread_t handle{};
  int rc = pthread_create(&handle, &attr, &thread_entry, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return fail(ErrorCode::Failed, fmt::format("{} (os error {})", std::strerror(rc), rc));
  }
  NamedThread thread;
  thread.handle_ = static_cast<unsigned long>(handle);
  thread.started_ = true;
  return thread;
}

ThreadPool::ThreadPool(std::string name, std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) {
    auto thread = spawn_thread(name, 0, [this] { worker_loop(); });
    if (!thread) {
      std::fprintf(stderr, "thread pool %s: %s\n", name.c_str(), thread.error().message.c_str());
      std::abort();
    }
    workers_.push_back(std::move(*thread));
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();
}

void ThreadPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::worker_loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace platform
