// SPDX-License-Identifier: MIT
#include "platform/fake/data_protection_fake.hpp"

#include <mutex>

namespace platform {
namespace {

// Holds the key and the refusal in one process-wide record behind one mutex. The key store has no
// state of its own, so protection objects made at different times work with the same key, and a
// refusal reaches them at their next load or store. The credential store reads the same refusal
// through keyring_refusal.
struct FakeKeyring {
  std::mutex mutex;
  std::optional<Error> refusal;
  std::optional<sealed_data::Key> key;
};

FakeKeyring& keyring() {
  static FakeKeyring shared;
  return shared;
}

Error unreachable() {
  return Error{ErrorCode::Unavailable, "Couldn't access platform secure storage: no secret service (fake)"};
}

class ProcessKeyStore final : public sealed_data::KeyStore {
 public:
  Result<std::optional<sealed_data::Key>> load() override {
    auto& shared = keyring();
    std::lock_guard lock(shared.mutex);
    // Checked before the key, so a refusal hides a stored key without dropping it.
    if (shared.refusal) return std::unexpected(*shared.refusal);
    return shared.key;
  }
  Result<void> store(const sealed_data::Key& key) override {
    auto& shared = keyring();
    std::lock_guard lock(shared.mutex);
    if (shared.refusal) return std::unexpected(*shared.refusal);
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
  set_keyring_refusal(available ? std::nullopt : std::optional<Error>(unreachable()));
}

void set_keyring_refusal(std::optional<Error> refusal) {
  auto& shared = keyring();
  std::lock_guard lock(shared.mutex);
  shared.refusal = std::move(refusal);
}

std::optional<Error> keyring_refusal() {
  auto& shared = keyring();
  std::lock_guard lock(shared.mutex);
  return shared.refusal;
}

void forget_data_protection_key() {
  auto& shared = keyring();
  std::lock_guard lock(shared.mutex);
  // The next load then succeeds with no key, unless a refusal is in force, which this leaves
  // alone.
  shared.key.reset();
}

}  // namespace fake
}  // namespace platform
