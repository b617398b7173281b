// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/data_protection.hpp"

// The fake build's user data protection: the real sealing, with the user's
// key held by the process instead of the Secret Service. The fake system
// credential store asks the same fake keyring.
namespace platform::fake {

// false: every protect and unprotect fails as with no Secret Service.
void set_secret_service_available(bool available);
// Every request of the user data protection and the system credential store
// fails with this error, as the desktop's keyring refuses (a cancelled
// prompt, a keyring left locked, no service); nullopt: it answers again.
void set_keyring_refusal(std::optional<Error> refusal);
// The refusal in force, if any. Any thread.
std::optional<Error> keyring_refusal();
// Drops the key, as if the data had been protected by another user.
void forget_data_protection_key();

}  // namespace platform::fake
