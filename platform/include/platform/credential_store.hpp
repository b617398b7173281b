// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"

namespace platform {

// A password store keyed by user name. Shared through std::shared_ptr and
// usable from any thread; every operation is one independent request.
// Error messages are meant for the user and are passed on unchanged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Creates or replaces the user's password. Any thread.
  virtual Result<void> set_password(const std::string& user, const std::string& password) = 0;
  // The stored password, or nullopt when the user has no entry. Any thread.
  virtual Result<std::optional<std::string>> get_password(const std::string& user) = 0;
  // Removes the user's entry; a user without one is a success. Any thread.
  virtual Result<void> delete_password(const std::string& user) = 0;
  // Removes the entries of every other user: passwords stored under an
  // account name the settings no longer hold. Only this store's own entries
  // are touched. Any thread.
  virtual Result<void> delete_other_users(const std::string& user) = 0;
};

// The desktop's secret store. Every entry is addressed by its target name,
// "<user>.<service>", built anew for each call. The limits below are checked
// before the store is touched, so every implementation refuses the same
// values with the same texts.
class SystemCredentialStore : public CredentialStore {
 public:
  static constexpr std::size_t kUserLimit = 513;
  static constexpr std::size_t kTargetLimit = 32767;
  static constexpr std::size_t kCommentLimit = 256;
  static constexpr std::size_t kPasswordUtf16Limit = 2560;  // bytes as UTF-16
  // Informational; nothing reads it back.
  static constexpr std::string_view kComment = "Tarvio WebDAV password";

  explicit SystemCredentialStore(std::string service) : service_(std::move(service)) {}

  const std::string& service() const { return service_; }
  std::string target_name(const std::string& user) const { return user + "." + service_; }

  Result<void> set_password(const std::string& user, const std::string& password) final {
    if (auto checked = check_entry(user); !checked) return checked;
    if (utf16_units(password) * 2 > kPasswordUtf16Limit) {
      return too_long("password encoded as UTF-16", kPasswordUtf16Limit);
    }
    return set_password_impl(target_name(user), user, password);
  }
  Result<std::optional<std::string>> get_password(const std::string& user) final {
    if (auto checked = check_entry(user); !checked) return std::unexpected(checked.error());
    return get_password_impl(target_name(user));
  }
  Result<void> delete_password(const std::string& user) final {
    if (auto checked = check_entry(user); !checked) return checked;
    return delete_password_impl(target_name(user));
  }
  // Every entry of this service whose user differs, whatever its name's
  // length; the first failure is answered after the rest were tried.
  Result<void> delete_other_users(const std::string& user) final {
    if (auto checked = check_entry(user); !checked) return checked;
    auto users = users_impl();
    if (!users) return std::unexpected(users.error());
    Result<void> outcome;
    for (const auto& other : *users) {
      if (other == user) continue;
      if (auto deleted = delete_password_impl(target_name(other)); !deleted && outcome) outcome = deleted;
    }
    return outcome;
  }

  // The number of UTF-16 code units of UTF-8 text: four-byte sequences
  // count two, continuation bytes none.
  static std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
      if ((byte & 0xC0) == 0x80) continue;
      units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
  }

 protected:
  virtual Result<void> set_password_impl(const std::string& target, const std::string& user,
                                         const std::string& password) = 0;
  virtual Result<std::optional<std::string>> get_password_impl(const std::string& target) = 0;
  virtual Result<void> delete_password_impl(const std::string& target) = 0;
  // The user names that have an entry under this service.
  virtual Result<std::vector<std::string>> users_impl() = 0;

 private:
  static std::unexpected<Error> too_long(std::string_view attribute, std::size_t limit) {
    return fail(ErrorCode::InvalidArgument,
                fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit));
  }
  Result<void> check_entry(const std::string& user) const {
    if (user.size() > kUserLimit) return too_long("user", kUserLimit);
    if (target_name(user).size() > kTargetLimit) return too_long("target", kTargetLimit);
    if (kComment.size() > kCommentLimit) return too_long("comment", kCommentLimit);
    return {};
  }

  std::string service_;
};

// The system store for a service name. Linux: the Secret Service (libsecret);
// the fake build: a process-wide map, so two stores of one service share
// their entries as the real one does. Any thread.
std::shared_ptr<SystemCredentialStore> create_system_credential_store(std::string service);

}  // namespace platform
