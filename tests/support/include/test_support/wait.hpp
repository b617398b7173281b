// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <thread>

// Waiting in tests: poll a condition with a deadline, never a bare sleep that
// hopes the other side is done.
namespace test_support {

// Polls `done` until it holds or `limit` has passed, running `between` after
// each failed poll (one main-loop iteration, or a short pause for another
// thread). The answer is `done` as last seen.
template <typename Done, typename Between>
bool wait_until(Done&& done, std::chrono::milliseconds limit, Between&& between) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    between();
  }
  return true;
}

// The same for work on other threads: a 1 ms pause between polls.
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return wait_until(done, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

}  // namespace test_support
