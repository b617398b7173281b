// SPDX-License-Identifier: MIT
// Kept apart from the memory store: this file needs the platform's system
// store, which only the programs and the fake-backed tests link.
#include <cstdlib>
#include <optional>
#include <string>

#include "velmora/sync_credentials.hpp"
#include "platform/utf8.hpp"

#include "platform/env.hpp"

namespace velmora::sync_engine {
namespace {

// A variable counts as set when it exists and holds valid Unicode.
std::optional<std::string> env_value(const char* name) {
  return platform::env_value(name, platform::EnvText::Unicode);
}

}  // namespace

std::shared_ptr<platform::CredentialStore> credential_store_from_env() {
  if (env_value("E2E") == "1") {
    auto store = std::make_shared<MemoryCredentialStore>();
    if (auto seeded = env_value("SYNC_MEMORY_PASSWORD")) {
      auto user = env_value("SYNC_USERNAME");
      (void)store->set_password(user && !user->empty() ? *user : "e2e", *seeded);
    }
    return store;
  }
  auto service = env_value("SYNC_KEYRING_SERVICE");
  return platform::create_system_credential_store(service && !service->empty() ? *service
                                                                                : kDefaultKeyringService);
}

}  // namespace velmora::sync_engine
