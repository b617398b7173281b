// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace velmora::sync_engine {

// Time as the engine sees it: the monotonic instant that schedules retries,
// the wait between idle polls of the flush thread, and the local wall-clock
// text of history records and summaries. Tests hand in a manual clock.
class SyncClock {
 public:
  virtual ~SyncClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Called on the flush thread only.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  virtual std::string local_timestamp() = 0;
};

std::shared_ptr<SyncClock> system_clock();

// The current local time as "%Y-%m-%d %H:%M:%S". Any thread.
std::string local_timestamp();

}  // namespace velmora::sync_engine
