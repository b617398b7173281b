// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>

namespace platform {

// The accessibility bus's "IsEnabled" switch (property of org.a11y.Status on
// the session bus's org.a11y.Bus). While it is on, applications publish their
// accessible trees. It is not the desktop's screen-reader setting, which
// would start a screen reader. Any thread; each call is one short bus
// round trip.
class AccessibilityStatus {
 public:
  virtual ~AccessibilityStatus() = default;
  // Nothing when there is no accessibility bus or the property cannot be read.
  virtual std::optional<bool> is_enabled() = 0;
  // False when the property could not be written.
  virtual bool set_enabled(bool on) = 0;
};

// The session's accessibility bus; the test build's double keeps the value in
// memory and starts with no bus.
std::unique_ptr<AccessibilityStatus> create_accessibility_status();

}  // namespace platform
