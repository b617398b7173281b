// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <libsecret/secret.h>

#include <optional>
#include <string>

#include "platform/error.hpp"

// What the Secret Service users of the layer share.
namespace platform::gtk {

// Takes the error (frees it). Without a session bus or a Secret Service on it
// the store cannot be reached at all (Unavailable, "Couldn't access platform
// secure storage: …"); every other failure is the store's own ("Platform
// secure storage failure: …"): a dismissed new-keyring prompt (Cancelled), a
// keyring that stayed locked (Locked), anything else (Failed).
std::unexpected<Error> secret_service_failure(GError* error);

// The secret of the first item of the schema that matches the attributes
// (taken: unreffed here), unlocking its keyring first: the desktop may prompt
// for that, so never on the main thread. Nothing when no item matches; an
// item that stayed locked (its unlock prompt was dismissed) is Locked, never
// "no item".
Result<std::optional<std::string>> lookup_secret(const SecretSchema* schema, GHashTable* attributes);

}  // namespace platform::gtk
