// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <glib.h>

#include "platform/error.hpp"

// What the Secret Service users of the layer share.
namespace platform::gtk {

// Takes the error (frees it). Without a session bus or a Secret Service on it
// the store cannot be reached at all (Unavailable, "Couldn't access platform
// secure storage: …"); every other failure is the store's own.
std::unexpected<Error> secret_service_failure(GError* error);

}  // namespace platform::gtk
