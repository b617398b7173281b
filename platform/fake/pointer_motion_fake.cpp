// SPDX-License-Identifier: MIT
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/fake/pointer_motion_fake.hpp"

namespace platform {
namespace {

// Keeps a process-wide list of live watches and passes a simulated pointer position to their
// callbacks. A watch adds itself on construction and removes itself on destruction, so the list's
// size is the number alive. g_mutex guards the list.
class FakePointerMotionWatch;
std::mutex g_mutex;
std::vector<FakePointerMotionWatch*> g_watches;

class FakePointerMotionWatch final : public PointerMotionWatch {
 public:
  explicit FakePointerMotionWatch(std::function<void(Position)> on_moved) : on_moved_(std::move(on_moved)) {
    std::lock_guard lock(g_mutex);
    g_watches.push_back(this);
  }
  ~FakePointerMotionWatch() override {
    std::lock_guard lock(g_mutex);
    std::erase(g_watches, this);
  }
  void tell(Position position) const { on_moved_(position); }

 private:
  std::function<void(Position)> on_moved_;
};

}  // namespace

namespace fake {

void move_pointer(Position position) {
  // Callbacks run on a copy, after the lock is released: one that starts a watch takes g_mutex
  // again in the constructor, which would deadlock here.
  std::vector<FakePointerMotionWatch*> watches;
  {
    std::lock_guard lock(g_mutex);
    watches = g_watches;
  }
  for (const auto* watch : watches) watch->tell(position);
}

int pointer_motion_watches() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_watches.size());
}

}  // namespace fake

std::unique_ptr<PointerMotionWatch> watch_pointer_motion(std::function<void(Position)> on_moved) {
  return std::make_unique<FakePointerMotionWatch>(std::move(on_moved));
}

}  // namespace platform
