// SPDX-License-Identifier: MIT
#include "platform/fake/data_protection_fake.hpp"

#include <mutex>

namespace platform {
namespace {

struct FakeKeyring {
  std::mutex mutex;
  bool available = true;
  std::optional<sealed_data::Key> key;
};

FakeKeyring& keyring() {
  static FakeKeyring shared;
  return shared;
}

std::unexpected<Error> unreachable() {
  return fail(ErrorCode::Unavailable, "Couldn't access platform secure storage: no secret service (fake)");
}

class ProcessKeyStore final : public sealed_data::KeyStore {
 public:
  Result<std::optional<sealed_data::Key>> load() override {
    auto& shared = keyring();
    std::lock_guard lock(shared.mutex);
    if (!shared.available) return unreachable();
    return shared.key;
  }
  Result<void> store(const sealed_data::Key& key) override {
    auto& shared = keyring();
    std::lock_guard lock(shared.mutex);
    if (!shared.available) return unreachable();
    shared.key = key;
    return {};
  }
};

}  // namespace

std::unique_ptr<UserDataProtection> create_user_data_protection() {
  return sealed_data::protection_over(std::make_shared<ProcessKeyStore>());
}

namespace fake {

void set_secret_service_available(bool available) {
  auto& shared = keyring();
  std::lock_guard lock(shared.mutex);
  shared.available = available;
}

void forget_data_protection_key() {
  auto& shared = keyring();
  std::lock_guard lock(shared.mutex);
  shared.key.reset();
}

}  // namespace fake
}  // namespace platform
