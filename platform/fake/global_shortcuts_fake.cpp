// SPDX-License-Identifier: MIT
#include "platform/fake/global_shortcuts_fake.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace platform {
namespace {

// Imitates system-wide shortcuts with three sets: combinations grabbed here, held by others, and
// currently down. A test's press or release is parsed and delivered only for a grabbed combination
// whose state really changes. A malformed accelerator aborts the test run with a message.
Accelerator must_parse(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) {
    fmt::print(stderr, "fake global shortcuts: bad accelerator in test: {}\n", parsed.error().message);
    std::abort();
  }
  return *parsed;
}

}  // namespace

void FakeGlobalShortcuts::hold_elsewhere(std::string_view accelerator) {
  held_elsewhere_.insert(must_parse(accelerator));
}

bool FakeGlobalShortcuts::press(std::string_view accelerator) {
  auto combination = must_parse(accelerator);
  if (!grabbed_.contains(combination)) return false;
  if (!down_.insert(combination).second) return false;  // auto-repeat
  deliver(combination, ShortcutState::Pressed);
  return true;
}

bool FakeGlobalShortcuts::release(std::string_view accelerator) {
  auto combination = must_parse(accelerator);
  // Cleared before the grab check, so a release without a grab still leaves the combination up.
  bool was_down = down_.erase(combination) > 0;
  if (!grabbed_.contains(combination) || !was_down) return false;
  deliver(combination, ShortcutState::Released);
  return true;
}

Result<void> FakeGlobalShortcuts::grab_impl(const Accelerator& accelerator) {
  // Checked at grab time alone; holding a combination elsewhere later doesn't take away an
  // existing grab.
  if (held_elsewhere_.contains(accelerator)) {
    return fail(ErrorCode::Unavailable,
                fmt::format("`{}` is held by another program", accelerator.to_string()));
  }
  grabbed_.insert(accelerator);
  return {};
}

Result<void> FakeGlobalShortcuts::ungrab_impl(const Accelerator& accelerator) {
  grabbed_.erase(accelerator);
  // Without this, a combination ungrabbed while down would have its first press after a new grab
  // taken for auto-repeat.
  down_.erase(accelerator);
  return {};
}

std::unique_ptr<GlobalShortcuts> create_global_shortcuts() {
  return std::make_unique<FakeGlobalShortcuts>();
}

}  // namespace platform
