// SPDX-License-Identifier: MIT
// The system credential store of the fake build: one map per process, keyed
// by target name, so stores made for the same service see each other's
// entries as they would in the desktop's store.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/fake/data_protection_fake.hpp"

namespace platform {
namespace {

// Passwords live in one mutex-guarded map shared by the store objects, so what one object sets
// another can read. A call first asks the data protection fake whether the keyring refuses, and
// takes the map's lock after that; a refused call leaves the map as it was. An entry keeps its
// service name because the map is keyed by target, and the user listing has to pick out its own
// service's entries.
struct Entry {
  std::string service;
  std::string user;
  std::string password;
};

struct SharedEntries {
  std::mutex mutex;
  std::map<std::string, Entry> by_target;
};

SharedEntries& shared_entries() {
  static SharedEntries entries;
  return entries;
}

class FakeSystemCredentialStore final : public SystemCredentialStore {
 public:
  using SystemCredentialStore::SystemCredentialStore;

 protected:
  Result<void> set_password_impl(const std::string& target, const std::string& user,
                                 const std::string& password) override {
    if (auto refusal = fake::keyring_refusal()) return std::unexpected(*refusal);
    auto& entries = shared_entries();
    std::lock_guard lock(entries.mutex);
    // Replaces an existing entry, so setting the same target twice leaves the second user and
    // password.
    entries.by_target[target] = Entry{service(), user, password};
    return {};
  }
  Result<std::optional<std::string>> get_password_impl(const std::string& target) override {
    if (auto refusal = fake::keyring_refusal()) return std::unexpected(*refusal);
    auto& entries = shared_entries();
    std::lock_guard lock(entries.mutex);
    auto found = entries.by_target.find(target);
    // A missing entry is a success with an empty optional, which callers can tell apart from a
    // refusing keyring.
    if (found == entries.by_target.end()) return std::optional<std::string>{};
    return std::optional<std::string>{found->second.password};
  }
  Result<void> delete_password_impl(const std::string& target) override {
    if (auto refusal = fake::keyring_refusal()) return std::unexpected(*refusal);
    auto& entries = shared_entries();
    std::lock_guard lock(entries.mutex);
    // Erasing an absent target does nothing, so deleting twice succeeds both times.
    entries.by_target.erase(target);
    return {};
  }
  Result<std::vector<std::string>> users_impl() override {
    if (auto refusal = fake::keyring_refusal()) return std::unexpected(*refusal);
    auto& entries = shared_entries();
    std::lock_guard lock(entries.mutex);
    // Users come out in target order, not in the order they were set.
    std::vector<std::string> users;
    for (const auto& [target, entry] : entries.by_target) {
      if (entry.service == service()) users.push_back(entry.user);
    }
    return users;
  }
};

}  // namespace

std::shared_ptr<SystemCredentialStore> create_system_credential_store(std::string service) {
  return std::make_shared<FakeSystemCredentialStore>(std::move(service));
}

}  // namespace platform
