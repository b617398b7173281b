// SPDX-License-Identifier: MIT
#pragma once
// The console program's data protection lives in a module of its own, so that
// a console start does not load libsecret, GIO and GLib unless an account
// command needs the key. The console's platform::create_user_data_protection
// loads it.

#include "platform/data_protection.hpp"

namespace tarvio::console {

inline constexpr const char* kSecretStoreModule = "tarvio_secret_store.so";
// The module's one entry: a new protection object, owned by the caller.
inline constexpr const char* kSecretStoreEntry = "tarvio_create_user_data_protection";

}  // namespace tarvio::console
