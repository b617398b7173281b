// SPDX-License-Identifier: MIT
#include "platform/accessibility_status.hpp"

namespace platform {
namespace {

// Unit tests run without an accessibility bus.
class NoAccessibilityBus final : public AccessibilityStatus {
 public:
  std::optional<bool> is_enabled() override { return std::nullopt; }
  bool set_enabled(bool) override { return false; }
  std::optional<bool> screen_reader_enabled() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<AccessibilityStatus> create_accessibility_status() { return std::make_unique<NoAccessibilityBus>(); }

}  // namespace platform
