// SPDX-License-Identifier: MIT
#include "velmora/sync_clock.hpp"

#include <ctime>
#include <thread>

namespace velmora::sync_engine {
namespace {

// Gives the engine its time through a replaceable interface: steady time for scheduling, sleeping,
// and local wall time as text.
class SystemClock final : public SyncClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
  // The qualifier picks the free function; a plain call would recurse into this method.
  std::string local_timestamp() override { return sync_engine::local_timestamp(); }
};

}  // namespace

std::shared_ptr<SyncClock> system_clock() {
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // A four-digit year gives 19 characters, so the buffer suffices.
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace velmora::sync_engine
