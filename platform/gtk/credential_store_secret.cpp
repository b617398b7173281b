// SPDX-License-Identifier: MIT
// The system credential store on the Secret Service (libsecret). One item per
// target name "<user>.<service>" in the default collection; the password is
// stored as UTF-8 text. libsecret's synchronous calls run their own main
// context, so these work from any thread without touching the GTK loop; they
// wait for as long as a keyring prompt is up, so never on the main thread.
#include <libsecret/secret.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/credential_store.hpp"
#include "platform/gtk/secret_service.hpp"

namespace platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.tarvio.app.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

using gtk::secret_service_failure;

class SecretServiceCredentialStore final : public SystemCredentialStore {
 public:
  using SystemCredentialStore::SystemCredentialStore;

 protected:
  Result<void> set_password_impl(const std::string& target, const std::string& user,
                                 const std::string& password) override {
    GError* error = nullptr;
    std::string label = fmt::format("{} ({})", kComment, target);
    // The binary form keeps a password with an embedded NUL whole.
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                      &error, "target", target.c_str(), "user", user.c_str(), "service",
                                      service().c_str(), nullptr);
    secret_value_unref(value);
    if (error) return secret_service_failure(error);
    return {};
  }

  Result<std::optional<std::string>> get_password_impl(const std::string& target) override {
    auto password = gtk::lookup_secret(schema(), secret_attributes_build(schema(), "target", target.c_str(), nullptr));
    if (!password || !*password) return password;
    if (!g_utf8_validate((*password)->data(), static_cast<gssize>((*password)->size()), nullptr)) {
      return fail(ErrorCode::Failed, "Data is not UTF-8 encoded");
    }
    return password;
  }

  Result<void> delete_password_impl(const std::string& target) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "target", target.c_str(), nullptr);
    if (error) return secret_service_failure(error);
    return {};
  }

  // Items of this schema only (libsecret matches its name too); locked ones
  // are listed without unlocking, their attributes are not secret.
  Result<std::vector<std::string>> users_impl() override {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               service().c_str(), nullptr);
    if (error) return std::unexpected(secret_service_failure(error).error());
    std::vector<std::string> users;
    for (GList* item = items; item != nullptr; item = item->next) {
      GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
      if (const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"))) users.emplace_back(user);
      g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return users;
  }
};

}  // namespace

std::shared_ptr<SystemCredentialStore> create_system_credential_store(std::string service) {
  return std::make_shared<SecretServiceCredentialStore>(std::move(service));
}

}  // namespace platform
