// SPDX-License-Identifier: MIT
// The entry of tarvio_secret_store.so: the desktop's data protection (AES-GCM
// under a key kept in the Secret Service), built into a module that the
// console program loads only for account commands.
#include "console_secret_store.hpp"

extern "C" __attribute__((visibility("default"))) platform::UserDataProtection* tarvio_create_user_data_protection() {
  return platform::create_user_data_protection().release();
}
