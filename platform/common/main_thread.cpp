// SPDX-License-Identifier: MIT
#include "platform/main_thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
// Routes work to the main thread through one process-wide executor pointer, read atomically at
// each call. Until install_main_executor has stored an executor, no thread counts as the main one,
// and posted tasks are dropped with a line on stderr.
std::atomic<MainExecutor*> g_executor{nullptr};
}

void install_main_executor(MainExecutor* executor) { g_executor.store(executor); }

bool is_main_thread() {
  auto* executor = g_executor.load();
  return executor != nullptr && executor->is_main_thread();
}

void assert_main_thread(const char* where) {
  if (!is_main_thread()) {
    std::fprintf(stderr, "%s: must run on the main thread\n", where);
    std::abort();
  }
}

// Without an executor this passes on any thread, while assert_main_thread aborts on any thread.
void assert_not_main_thread(const char* where) {
  if (is_main_thread()) {
    std::fprintf(stderr, "%s: must not run on the main thread\n", where);
    std::abort();
  }
}

void post_to_main(Task fn) {
  auto* executor = g_executor.load();
  if (executor == nullptr) {
    std::fprintf(stderr, "post_to_main: no event loop; task dropped\n");
    return;
  }
  executor->post(std::move(fn));
}

void post_after(std::chrono::milliseconds delay, Task fn) {
  auto* executor = g_executor.load();
  if (executor == nullptr) {
    std::fprintf(stderr, "post_after: no event loop; task dropped\n");
    return;
  }
  executor->post_after(delay, std::move(fn));
}

// On the main thread fn has finished when this returns; elsewhere it has only been handed to
// post_to_main.
void run_on_main(Task fn) {
  if (is_main_thread()) {
    fn();
    return;
  }
  post_to_main(std::move(fn));
}

}  // namespace platform
