// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

#include "test_support/wait.hpp"

// For the display tests, which run the GLib default main context themselves.
namespace test_support {

// Runs the default main context until `done` holds or `limit` has passed;
// idles 2 ms when the context has nothing to do. Main thread.
template <typename Done>
bool pump_until(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return wait_until(done, limit, [] {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
}

}  // namespace test_support
