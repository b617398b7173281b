// SPDX-License-Identifier: MIT
#include "platform/tray_icon.hpp"

#include <fmt/format.h>

namespace platform {

// Keeps ids_ in step with the icons that add_impl and remove_impl handle; an id is recorded only
// once add_impl succeeds, so a failed add can be tried again.
Result<void> TrayIconFacility::add(const TrayIconSpec& spec, TrayEventHandler handler) {
  if (ids_.contains(spec.id)) {
    return fail(ErrorCode::Failed, fmt::format("tray icon `{}` already exists", spec.id));
  }
  if (auto added = add_impl(spec, std::move(handler)); !added) return added;
  ids_.insert(spec.id);
  return {};
}

bool TrayIconFacility::remove(std::string_view id) {
  auto found = ids_.find(std::string(id));
  if (found == ids_.end()) return false;
  // Copied out because erase destroys the string held in the set.
  std::string key = *found;
  ids_.erase(found);
  remove_impl(key);
  return true;
}

}  // namespace platform
