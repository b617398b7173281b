// SPDX-License-Identifier: MIT
#pragma once
// The accessibility bus's switch, in memory. create_accessibility_status() of
// the test build answers as a session without a bus; tests that need a bus
// hand this one in.

#include <atomic>
#include <optional>

#include "platform/accessibility_status.hpp"

namespace platform::fake {

class MemoryAccessibilityStatus final : public AccessibilityStatus {
 public:
  std::optional<bool> is_enabled() override {
    if (!bus) return std::nullopt;
    return on.load();
  }
  bool set_enabled(bool value) override {
    if (!bus) return false;
    on = value;
    return true;
  }
  std::optional<bool> screen_reader_enabled() override { return reader; }

  std::atomic<bool> bus = true;
  std::atomic<bool> on = false;
  std::optional<bool> reader = false;
};

}  // namespace platform::fake
