// SPDX-License-Identifier: MIT
// User data protection on the Secret Service: one random AES-256 key per
// user, stored as a binary secret in the default collection (the login
// keyring), looked up anew for every call. libsecret's synchronous calls run
// their own main context, so these work from any thread; the first store may
// wait for the user to answer a new-keyring prompt, so never on the main
// thread.
#include <libsecret/secret.h>

#include <algorithm>

#include "platform/data_protection.hpp"
#include "platform/gtk/secret_service.hpp"

namespace platform {
namespace {

constexpr const char* kPurpose = "user-data";

const SecretSchema* key_schema() {
  static const SecretSchema kSchema = {
      "com.tarvio.app.DataProtectionKey",
      SECRET_SCHEMA_NONE,
      {
          {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

class SecretServiceKeyStore final : public sealed_data::KeyStore {
 public:
  Result<std::optional<sealed_data::Key>> load() override {
    auto secret = gtk::lookup_secret(key_schema(), secret_attributes_build(key_schema(), "purpose", kPurpose, nullptr));
    if (!secret) return std::unexpected(secret.error());
    if (!*secret) return std::optional<sealed_data::Key>{};
    sealed_data::Key key{};
    if ((*secret)->size() != key.size()) {
      return fail(ErrorCode::Failed, "data protection key in the secret store is damaged");
    }
    std::copy((*secret)->begin(), (*secret)->end(), key.begin());
    return std::optional<sealed_data::Key>{key};
  }

  Result<void> store(const sealed_data::Key& key) override {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()),
                                          "application/octet-stream");
    secret_password_store_binary_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Tarvio data protection key", value,
                                      nullptr, &error, "purpose", kPurpose, nullptr);
    secret_value_unref(value);
    if (error) return gtk::secret_service_failure(error);
    return {};
  }
};

}  // namespace

std::unique_ptr<UserDataProtection> create_user_data_protection() {
  return sealed_data::protection_over(std::make_shared<SecretServiceKeyStore>());
}

}  // namespace platform
