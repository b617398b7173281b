// SPDX-License-Identifier: MIT
#include <mutex>

#include "platform/fake/wheel_clicks_fake.hpp"

namespace platform {
namespace fake {
namespace {
// Keeps one process-wide wheel count that tests advance and listeners read under the same mutex.
// Listeners hold no state of their own, so a new one sees earlier turns until reset_wheel clears
// them.
std::mutex g_mutex;
WheelClicks::Count g_count;
}  // namespace

void turn_wheel(std::int64_t clicks, std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(g_mutex);
  g_count.down += clicks;
  g_count.last = at;
}

void reset_wheel() {
  std::lock_guard lock(g_mutex);
  g_count = {};
}

}  // namespace fake

namespace {
class FakeWheelClicks final : public WheelClicks {
 public:
  Count count() const override {
    std::lock_guard lock(fake::g_mutex);
    return fake::g_count;
  }
};
}  // namespace

std::unique_ptr<WheelClicks> listen_to_wheel_clicks() { return std::make_unique<FakeWheelClicks>(); }

}  // namespace platform
