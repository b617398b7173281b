// SPDX-License-Identifier: MIT
// The registry half of the global-shortcut facility; the system half is
// grab_impl / ungrab_impl of each implementation.
#include "platform/global_shortcuts.hpp"

#include <fmt/format.h>

namespace platform {

// Keeps the handlers of global shortcuts in step with the system's grabs. Accelerator text is
// parsed first and the parsed form is the key of handlers_, so spellings that parse alike are one
// shortcut. Registering grabs before it stores, so a refused grab leaves the map unchanged;
// removal takes the entry out before it releases the grab. deliver looks up the handler for an
// event and ignores an event that has none.
Result<void> GlobalShortcuts::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(parsed.error());
  if (handlers_.contains(*parsed)) {
    return fail(ErrorCode::Failed,
                fmt::format("`{}` is already registered by this application", parsed->to_string()));
  }
  if (auto grabbed = grab_impl(*parsed); !grabbed) return grabbed;
  handlers_.emplace(std::move(*parsed), std::move(handler));
  return {};
}

Result<void> GlobalShortcuts::unregister(std::string_view accelerator) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(parsed.error());
  auto found = handlers_.find(*parsed);
  if (found == handlers_.end()) {
    return fail(ErrorCode::NotFound, fmt::format("`{}` is not registered", parsed->to_string()));
  }
  // The entry is gone even if the release below fails, so its handler is not called again.
  handlers_.erase(found);
  return ungrab_impl(*parsed);
}

Result<void> GlobalShortcuts::unregister_all() {
  Result<void> first{};
  // The map is emptied first, and a failed release does not stop the others; the first error is
  // the one returned.
  auto registered = std::move(handlers_);
  handlers_.clear();
  for (const auto& entry : registered) {
    auto released = ungrab_impl(entry.first);
    if (!released && first) first = released;
  }
  return first;
}

bool GlobalShortcuts::is_registered(std::string_view accelerator) const {
  auto parsed = parse_accelerator(accelerator);
  return parsed && handlers_.contains(*parsed);
}

void GlobalShortcuts::deliver(const Accelerator& accelerator, ShortcutState state) {
  auto found = handlers_.find(accelerator);
  if (found == handlers_.end()) return;
  // A copy: the handler may re-register and so replace itself.
  ShortcutHandler handler = found->second;
  handler(accelerator, state);
}

}  // namespace platform
