// SPDX-License-Identifier: MIT
#include "platform/gtk/secret_service.hpp"

#include <gio/gio.h>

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

}  // namespace

std::unexpected<Error> secret_service_failure(GError* error) {
  std::string text = error->message ? error->message : "unknown error";
  bool unreachable = is_unreachable(error);
  g_error_free(error);
  if (unreachable) {
    return fail(ErrorCode::Unavailable, fmt::format("Couldn't access platform secure storage: {}", text));
  }
  return fail(ErrorCode::Failed, fmt::format("Platform secure storage failure: {}", text));
}

}  // namespace platform::gtk
