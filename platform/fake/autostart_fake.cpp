// SPDX-License-Identifier: MIT
// Launch at login as a flag in memory, for tests of its callers.

#include "platform/autostart.hpp"

namespace platform {
namespace {

class MemoryAutostart final : public Autostart {
 public:
  Result<void> enable() override {
    enabled_ = true;
    return {};
  }
  Result<void> disable() override {
    enabled_ = false;
    return {};
  }
  Result<bool> is_enabled() override { return enabled_; }

 private:
  bool enabled_ = false;
};

}  // namespace

std::unique_ptr<Autostart> create_memory_autostart() { return std::make_unique<MemoryAutostart>(); }

}  // namespace platform
