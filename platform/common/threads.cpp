// SPDX-License-Identifier: MIT
#include "platform/threads.hpp"

#include <pthread.h>
#include <time.h>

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

bool NamedThread::join_within(std::chrono::milliseconds limit) {
  if (!started_) return true;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  const auto total_ns = deadline.tv_nsec + std::chrono::nanoseconds(limit).count();
  deadline.tv_sec += static_cast<time_t>(total_ns / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(total_ns % 1'000'000'000);
  if (pthread_timedjoin_np(static_cast<pthread_t>(handle_), nullptr, &deadline) == 0) {
    started_ = false;
    return true;
  }
  detach();
  return false;
}

OwnedThreads::~OwnedThreads() { stop_and_join(); }

void OwnedThreads::stop_and_join() {
  std::vector<NamedThread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  stop_signal_.notify_all();
  for (auto& thread : threads) thread.join_within(join_limit_);
}

Result<void> OwnedThreads::start(std::string name, Task body) {
  auto thread = spawn_thread(std::move(name), 0, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(*thread));
  return {};
}

bool OwnedThreads::wait_for_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return stop_signal_.wait_for(lock, delay, [this] { return stopping_; });
}

bool OwnedThreads::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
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
