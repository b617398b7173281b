// SPDX-License-Identifier: MIT
#include "platform/gtk/secret_service.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include <fmt/format.h>

namespace platform::gtk {
namespace {

bool is_unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) return true;  // no bus address, connection closed
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
}

// A store into the default collection of a keyring that has none yet: the
// keyring asked for the new keyring's password, the prompt was dismissed (or
// could not be shown), and libsecret then stored into the "login" collection,
// which does not exist ("Object does not exist at path …/collection/login").
bool is_uncreated_collection(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
}

ErrorCode kind_of(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || is_uncreated_collection(error)) {
    return ErrorCode::Cancelled;
  }
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return ErrorCode::Locked;
  if (is_unreachable(error)) return ErrorCode::Unavailable;
  return ErrorCode::Failed;
}

}  // namespace

std::unexpected<Error> secret_service_failure(GError* error) {
  std::string text = error->message ? error->message : "unknown error";
  const ErrorCode code = kind_of(error);
  g_error_free(error);
  if (code == ErrorCode::Unavailable) {
    return fail(code, fmt::format("Couldn't access platform secure storage: {}", text));
  }
  return fail(code, fmt::format("Platform secure storage failure: {}", text));
}

Result<std::optional<std::string>> lookup_secret(const SecretSchema* schema, GHashTable* attributes) {
  GError* error = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* found = secret_password_searchv_sync(schema, attributes, flags, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) return std::unexpected(secret_service_failure(error).error());
  std::unique_ptr<GList, void (*)(GList*)> items(found, [](GList* list) { g_list_free_full(list, g_object_unref); });
  bool locked = false;
  for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
    auto* retrievable = SECRET_RETRIEVABLE(entry->data);
    if (SECRET_IS_ITEM(retrievable) && secret_item_get_locked(SECRET_ITEM(retrievable))) {
      locked = true;
      continue;
    }
    SecretValue* value = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &error);
    if (error) return std::unexpected(secret_service_failure(error).error());
    if (value == nullptr) continue;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string secret(data, length);
    secret_value_unref(value);
    return std::optional<std::string>{std::move(secret)};
  }
  // The keyring was asked to unlock and stayed locked: the entry is there,
  // only out of reach.
  if (locked) return fail(ErrorCode::Locked, "Platform secure storage failure: the keyring is locked");
  return std::optional<std::string>{};
}

}  // namespace platform::gtk
