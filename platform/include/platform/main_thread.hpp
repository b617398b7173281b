// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

using Task = std::function<void()>;

// The event loop that owns every window. The GTK build installs one around
// gtk_main; unit tests install platform::fake::FakeMainLoop.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;
  // Queues task to run later on the main thread. Any thread. Never runs it
  // inline, even when called on the main thread.
  virtual void post(Task task) = 0;
  // Queues task to run on the main thread once `delay` has passed: a GLib
  // timeout in the GTK build, the fake loop's manual clock in tests. Any
  // thread.
  virtual void post_after(std::chrono::milliseconds delay, Task task) = 0;
  // Any thread.
  virtual bool is_main_thread() const = 0;
};

// Installs the process-wide executor (nullptr removes it). Main thread, before
// any other thread uses the verbs below. The caller keeps ownership.
void install_main_executor(MainExecutor* executor);

// Any thread. False when no executor is installed.
bool is_main_thread();

// Aborts with a message naming `where` when not on the main thread.
void assert_main_thread(const char* where);
// Aborts when called on the main thread (worker entry points).
void assert_not_main_thread(const char* where);

// Always defers: runs fn on the main thread after the current handler
// returns. Any thread. Without an executor the task is dropped and logged to
// standard error (only possible while the process is shutting down).
void post_to_main(Task fn);

// Runs fn on the main thread once `delay` has passed; the main loop keeps
// running meanwhile (a delay is a timeout source, never a sleep). Any thread.
// Without an executor the task is dropped, as for post_to_main.
void post_after(std::chrono::milliseconds delay, Task fn);

// Runs fn inline on the main thread, else posts it. Any thread.
void run_on_main(Task fn);

// Runs fn on the main thread and gives back its result: inline when already
// there, else posts and waits. Any thread, but never with a state lock held:
// the main thread may be waiting for that lock.
template <typename F>
auto call_on_main(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) {
    return fn();
  }
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, f = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      f();
      promise->set_value();
    } else {
      promise->set_value(f());
    }
  });
  return future.get();
}

}  // namespace platform
