// SPDX-License-Identifier: MIT
// AES-256-GCM sealing for UserDataProtection, on OpenSSL's EVP interface.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "platform/data_protection.hpp"

namespace platform::sealed_data {
namespace {

// Seals text into one block of bytes laid out as header, nonce, ciphertext and tag, and opens such
// blocks again. KeyedProtection loads the key from its KeyStore on each use and passes it to seal
// or open; protecting makes a key when none is stored, unprotecting does not. The header is
// authenticated along with the ciphertext, so seal and open must feed it to the cipher in the same
// way.
constexpr std::array<std::uint8_t, 5> kHeader = {'T', 'V', 'S', 'D', 1};
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 5 + 12 + 16 = 33 bytes, which is also the size of a sealed empty text.
constexpr std::size_t kOverhead = kHeader.size() + kNonceSize + kTagSize;

// Frees the cipher context on each way out of seal and open. Copying is barred because two owners
// would free it twice. ctx is null when allocation failed, so it is tested before use.
struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

std::unexpected<Error> crypto_failure() { return fail(ErrorCode::Failed, "data protection: cipher failure"); }

// The key cannot open these bytes: another user's key, or damaged data.
std::unexpected<Error> not_ours() {
  return fail(ErrorCode::InvalidArgument, "protected data does not belong to this user or is damaged");
}

class KeyedProtection final : public UserDataProtection {
 public:
  explicit KeyedProtection(std::shared_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

  Result<std::vector<std::uint8_t>> protect(std::string_view plain) override {
    auto key = key_for_writing();
    if (!key) return std::unexpected(key.error());
    return seal(*key, plain);
  }

  Result<std::string> unprotect(std::span<const std::uint8_t> sealed) override {
    // Bytes of the wrong form are turned away before the secret store is asked.
    if (!looks_sealed(sealed)) return not_ours();
    auto key = keys_->load();
    if (!key) return std::unexpected(key.error());
    // No key is made here: a fresh one could not open data sealed under another.
    if (!*key) return fail(ErrorCode::NotFound, "no data protection key of this user in the secret store");
    return open(**key, sealed);
  }

 private:
  // Loads the key, or else makes one, stores it and loads again. The key returned is the one read
  // back, never the fresh one directly, so data is not sealed under a key the store did not keep.
  Result<Key> key_for_writing() {
    auto stored = keys_->load();
    if (!stored) return std::unexpected(stored.error());
    if (*stored) return **stored;
    auto fresh = random_key();
    if (!fresh) return fresh;
    if (auto saved = keys_->store(*fresh); !saved) return std::unexpected(saved.error());
    // Another process may have stored its own key at the same moment; the
    // one the store kept is the one both must use.
    auto kept = keys_->load();
    if (!kept) return std::unexpected(kept.error());
    if (!*kept) return fail(ErrorCode::Failed, "data protection key was not kept by the secret store");
    return **kept;
  }

  std::shared_ptr<KeyStore> keys_;
};

}  // namespace

// The size is tested first, so the comparison does not run past the end of short input. True
// speaks for the form only; whether the key fits shows in open.
bool looks_sealed(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kOverhead && std::equal(kHeader.begin(), kHeader.end(), bytes.begin());
}

Result<Key> random_key() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return fail(ErrorCode::Failed, "data protection: no random bytes");
  }
  return key;
}

Result<std::vector<std::uint8_t>> seal(const Key& key, std::string_view plain) {
  std::vector<std::uint8_t> out(kHeader.begin(), kHeader.end());
  out.resize(kHeader.size() + kNonceSize);
  std::uint8_t* nonce = out.data() + kHeader.size();
  // GCM breaks down if a nonce repeats under the same key, so each call draws a new one. The same
  // text therefore seals to different bytes each time.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return fail(ErrorCode::Failed, "data protection: no random bytes");

  CipherContext cipher;
  int length = 0;
  // The order matters: the cipher is chosen first, then the nonce length, then key and nonce are
  // set. The update without an output buffer feeds the header in as authenticated but unencrypted
  // data.
  if (!cipher.ctx || EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(cipher.ctx, nullptr, &length, kHeader.data(), static_cast<int>(kHeader.size())) != 1) {
    return crypto_failure();
  }
  const std::size_t start = out.size();
  // May move the buffer, so nonce must not be used from here on. For a text of 5 bytes, start is
  // 17, the size becomes 38 and the tag goes to offset 22.
  out.resize(start + plain.size() + kTagSize);
  if (EVP_EncryptUpdate(cipher.ctx, out.data() + start, &length, reinterpret_cast<const std::uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return crypto_failure();
  }
  int final_length = 0;
  // The tag can be fetched only after this call has finished the encryption.
  if (EVP_EncryptFinal_ex(cipher.ctx, out.data() + start + length, &final_length) != 1) return crypto_failure();
  const std::size_t tag_at = start + static_cast<std::size_t>(length + final_length);
  if (EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.data() + tag_at) != 1) {
    return crypto_failure();
  }
  out.resize(tag_at + kTagSize);
  return out;
}

Result<std::string> open(const Key& key, std::span<const std::uint8_t> sealed) {
  if (!looks_sealed(sealed)) return not_ours();
  const std::uint8_t* nonce = sealed.data() + kHeader.size();
  // Of 38 sealed bytes, the body is the 5 from offset 17 and the tag the last 16. looks_sealed has
  // ensured that the subtraction cannot wrap.
  const auto body = sealed.subspan(kHeader.size() + kNonceSize, sealed.size() - kOverhead);
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(sealed.end() - kTagSize, sealed.end(), tag.begin());

  CipherContext cipher;
  int length = 0;
  if (!cipher.ctx || EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(cipher.ctx, nullptr, &length, kHeader.data(), static_cast<int>(kHeader.size())) != 1) {
    return crypto_failure();
  }
  std::string plain(body.size(), '\0');
  // The text decrypted here is not yet verified. The expected tag must be set before the final
  // call, which does the comparing.
  if (EVP_DecryptUpdate(cipher.ctx, reinterpret_cast<std::uint8_t*>(plain.data()), &length, body.data(),
                        static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
    return crypto_failure();
  }
  int final_length = 0;
  // A tag mismatch ends here, and the decrypted text is dropped without reaching the caller.
  if (EVP_DecryptFinal_ex(cipher.ctx, reinterpret_cast<std::uint8_t*>(plain.data()) + length, &final_length) != 1) {
    return not_ours();
  }
  plain.resize(static_cast<std::size_t>(length + final_length));
  return plain;
}

std::unique_ptr<UserDataProtection> protection_over(std::shared_ptr<KeyStore> keys) {
  return std::make_unique<KeyedProtection>(std::move(keys));
}

}  // namespace platform::sealed_data
