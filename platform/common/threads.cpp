// SPDX-License-Identifier: MIT
#include "platform/threads.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

namespace platform {
namespace {

struct ThreadStart {
  std::string name;
  Task body;
};

// An exception that leaves a thread's body or a pool task would end the
// process. The work is lost either way; its callers answer failures as
// values, so one that still throws is reported and the thread goes on.
void run_task(const std::string& name, Task& task) {
  try {
    task();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind on
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thread %s: task failed: %s\n", name.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "thread %s: task failed\n", name.c_str());
  }
}

void* thread_entry(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  if (!start->name.empty()) {
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  }
  run_task(start->name, start->body);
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
  std::vector<Held> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  stop_signal_.notify_all();
  for (auto& held : threads) held.thread.join_within(join_limit_);
}

Result<void> OwnedThreads::start(std::string name, Task body) {
  join_ended();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto thread = spawn_thread(std::move(name), 0, [body = std::move(body), ended]() mutable {
    // Also when the body throws; its captures go first, so a join after the
    // mark waits for nothing of the body's.
    struct EndMark {
      Task& body;
      std::atomic<bool>& ended;
      ~EndMark() {
        body = nullptr;
        ended.store(true);
      }
    } mark{body, *ended};
    body();
  });
  if (!thread) return std::unexpected(thread.error());
  std::lock_guard lock(mutex_);
  threads_.push_back({std::move(*thread), std::move(ended)});
  return {};
}

void OwnedThreads::join_ended() {
  std::vector<Held> ended;
  {
    std::lock_guard lock(mutex_);
    std::vector<Held> still_running;
    for (auto& held : threads_) (held.ended->load() ? ended : still_running).push_back(std::move(held));
    threads_ = std::move(still_running);
  }
  for (auto& held : ended) held.thread.join();
}

std::size_t OwnedThreads::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(threads_.begin(), threads_.end(), [](const Held& held) { return !held.ended->load(); }));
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

void lower_this_thread_priority() {
  // Linux keeps a nice value per thread: PRIO_PROCESS with a thread id names
  // that thread alone. Failing is harmless: the work runs at the usual speed.
  constexpr int kBackgroundNice = 10;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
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

ThreadPool::ThreadPool(std::string name, std::size_t workers, std::size_t max_workers)
    : name_(std::move(name)), max_workers_(std::max(workers, max_workers)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < workers; ++i) {
    if (!start_worker_locked()) std::abort();
  }
}

ThreadPool::~ThreadPool() {
  std::vector<NamedThread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers = std::move(workers_);
  }
  wake_.notify_all();
  workers.clear();
}

bool ThreadPool::start_worker_locked() {
  auto thread = spawn_thread(name_, 0, [this] { worker_loop(); });
  if (!thread) {
    std::fprintf(stderr, "thread pool %s: %s\n", name_.c_str(), thread.error().message.c_str());
    return false;
  }
  workers_.push_back(std::move(*thread));
  ++idle_;  // counted idle from the start, so a burst of submits does not overshoot
  return true;
}

void ThreadPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every thread is busy (or already promised a queued task): one more,
    // while the limit allows; a failed start leaves the task queued.
    if (!stopping_ && queue_.size() > idle_ && workers_.size() < max_workers_) (void)start_worker_locked();
  }
  wake_.notify_one();
}

std::size_t ThreadPool::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(name_, task);
    task = nullptr;  // its captures go before the lock is taken again
    lock.lock();
    ++idle_;
  }
}

}  // namespace platform
