// SPDX-License-Identifier: MIT
// Kept apart from the memory store: this file needs the platform's system
// store, which only the programs and the fake-backed tests link.
#include <cstdlib>
#include <optional>
#include <string>

#include "kit/sync_credentials.hpp"

namespace velmora::sync_engine {
namespace {

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A variable counts as set when it exists and holds valid Unicode.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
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
