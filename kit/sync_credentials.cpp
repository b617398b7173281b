// SPDX-License-Identifier: MIT
#include "velmora/sync_credentials.hpp"

namespace velmora::sync_engine {

// Keeps one password per user in a map in memory, and each method holds the mutex for its whole
// run.
platform::Result<void> MemoryCredentialStore::set_password(const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[user] = password;
  return {};
}

platform::Result<std::optional<std::string>> MemoryCredentialStore::get_password(const std::string& user) {
  std::lock_guard lock(mutex_);
  auto found = passwords_.find(user);
  // An unknown user is a successful result with an empty optional, which callers can tell apart
  // from a store error.
  if (found == passwords_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{found->second};
}

platform::Result<void> MemoryCredentialStore::delete_password(const std::string& user) {
  std::lock_guard lock(mutex_);
  passwords_.erase(user);
  return {};
}

platform::Result<void> MemoryCredentialStore::delete_other_users(const std::string& user) {
  std::lock_guard lock(mutex_);
  std::erase_if(passwords_, [&](const auto& entry) { return entry.first != user; });
  return {};
}

}  // namespace velmora::sync_engine
