// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/error.hpp"

namespace platform {

// The accessibility bus's "IsEnabled" switch (property of org.a11y.Status on
// the session bus's org.a11y.Bus). While it is on, applications publish their
// accessible trees; Qt and Chromium look at it once, as they start. It is not
// the desktop's screen-reader setting, which would start a screen reader. The
// bus keeps the switch in the desktop's settings, so it outlives the session.
// Any thread; each call is one short bus round trip, which starts the bus
// when the session has none yet.
class AccessibilityStatus {
 public:
  virtual ~AccessibilityStatus() = default;
  // Nothing when there is no accessibility bus or the property cannot be read.
  virtual std::optional<bool> is_enabled() = 0;
  // False when the property could not be written.
  virtual bool set_enabled(bool on) = 0;
  // The bus's "ScreenReaderEnabled": a screen reader says it runs, and needs
  // the switch on. Nothing when it cannot be read.
  virtual std::optional<bool> screen_reader_enabled() = 0;
};

// The session's accessibility bus; the test build's double keeps the value in
// memory and starts with no bus.
std::unique_ptr<AccessibilityStatus> create_accessibility_status();

// This process's share in keeping the switch on, for as long as the object
// lives. Every copy of the program that runs holds one; the switch goes back
// to what the user had when the last of them lets go. The record of holders
// and of the user's value lives in a folder of the user's own:
//   user-value        "on" or "off": the switch before the first holder
//   holder-<pid>-<n>  one per holder, locked (flock) by it while it lives
//   lock              taken around every change
// A holder that died without letting go (a crash, SIGKILL) leaves its file
// unlocked and counts as gone; the switch then stays on until the next copy
// of the program lets go, and that one restores the recorded value, because
// the switch as found then was this program's, not the user's. Any thread.
class AccessibilitySwitchHold {
 public:
  virtual ~AccessibilitySwitchHold() = default;
  // The switch as the user had it before any copy of the program held it.
  virtual bool user_value() const = 0;
};

// Switches the switch on (unless it is on) and records a holder. Fails
// (Unavailable) without an accessibility bus, (Io) when the folder cannot be
// used; the switch is then left alone. Releasing (destroying the hold) puts
// the user's value back when no other live holder remains and no screen reader
// runs.
Result<std::unique_ptr<AccessibilitySwitchHold>> hold_accessibility_switch(
    std::shared_ptr<AccessibilityStatus> status, const std::filesystem::path& folder);

}  // namespace platform
