// SPDX-License-Identifier: MIT
#include <mutex>
#include <optional>
#include <utility>

#include "platform/fake/pointer_fake.hpp"

namespace platform {
namespace fake {
namespace {
// Records the target of a pointer warp in one guarded slot; a second warp before the read
// overwrites the first, and reading empties it.
std::mutex g_mutex;
std::optional<Position> g_last;
}  // namespace

std::optional<Position> last_pointer_warp() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_last, std::nullopt);
}
}  // namespace fake

Result<void> warp_pointer(int x, int y) {
  std::lock_guard lock(fake::g_mutex);
  fake::g_last = Position{x, y};
  return {};
}

}  // namespace platform
