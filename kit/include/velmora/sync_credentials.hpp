// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/credential_store.hpp"

namespace velmora::sync_engine {

// Passwords in a map, for end-to-end test mode. Never fails; every
// operation runs under the store's mutex and returns copies.
class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  platform::Result<void> set_password(const std::string& user, const std::string& password) override;
  platform::Result<std::optional<std::string>> get_password(const std::string& user) override;
  platform::Result<void> delete_password(const std::string& user) override;
  platform::Result<void> delete_other_users(const std::string& user) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> passwords_;
};

inline constexpr const char* kDefaultKeyringService = "morvane.webdav";

// With E2E exactly "1": a memory store, seeded with SYNC_MEMORY_PASSWORD
// (even empty) for SYNC_USERNAME or "e2e". Otherwise the system store under
// SYNC_KEYRING_SERVICE or "morvane.webdav". Never fails; any thread.
std::shared_ptr<platform::CredentialStore> credential_store_from_env();

}  // namespace velmora::sync_engine
