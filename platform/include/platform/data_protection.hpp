// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Data at rest that only the current user can read back. Linux: AES-256-GCM
// under a random key of this user, kept in the Secret Service. Without the
// Secret Service both directions fail: nothing is ever written in clear.
// Any thread; blocking (D-Bus round trips).
class UserDataProtection {
 public:
  virtual ~UserDataProtection() = default;
  // Creates the user's key on first use.
  virtual Result<std::vector<std::uint8_t>> protect(std::string_view plain) = 0;
  // Fails for bytes that are not protected data of this user's key.
  virtual Result<std::string> unprotect(std::span<const std::uint8_t> sealed) = 0;
};

// The desktop's protection (the fake build: a key held by the process).
std::unique_ptr<UserDataProtection> create_user_data_protection();

// The sealed form shared by every implementation: "TVSD", version byte 1, a
// random 12-byte nonce, the ciphertext and the 16-byte GCM tag; the first
// five bytes are the associated data.
namespace sealed_data {

using Key = std::array<std::uint8_t, 32>;

bool looks_sealed(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> seal(const Key& key, std::string_view plain);
Result<std::string> open(const Key& key, std::span<const std::uint8_t> sealed);
Result<Key> random_key();

// Where an implementation keeps the user's key.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // nullopt when no key was stored yet.
  virtual Result<std::optional<Key>> load() = 0;
  virtual Result<void> store(const Key& key) = 0;
};

// Protection over a key store: protect makes and stores a key when there is
// none yet; unprotect needs the stored one.
std::unique_ptr<UserDataProtection> protection_over(std::shared_ptr<KeyStore> keys);

}  // namespace sealed_data
}  // namespace platform
