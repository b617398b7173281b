// SPDX-License-Identifier: MIT
#pragma once

#include <set>
#include <string_view>

#include "platform/global_shortcuts.hpp"

namespace platform {

// In-memory stand-in for the system's key grabs. It behaves like the X11
// implementation: a combination held by "another program" is refused, and a
// key held down gives one press however long it is held. Main thread only,
// like the real one (tests are single-threaded).
class FakeGlobalShortcuts : public GlobalShortcuts {
 public:
  // Another program holds the combination from now on.
  void hold_elsewhere(std::string_view accelerator);

  // The user presses / releases the combination. Returns whether this
  // application received the event.
  bool press(std::string_view accelerator);
  bool release(std::string_view accelerator);

  // What the system currently holds for this application.
  const std::set<Accelerator>& grabbed() const { return grabbed_; }

 protected:
  Result<void> grab_impl(const Accelerator& accelerator) override;
  Result<void> ungrab_impl(const Accelerator& accelerator) override;

 private:
  std::set<Accelerator> grabbed_;
  std::set<Accelerator> held_elsewhere_;
  std::set<Accelerator> down_;
};

}  // namespace platform
