// SPDX-License-Identifier: MIT
#pragma once

#include "platform/data_protection.hpp"

// The fake build's user data protection: the real sealing, with the user's
// key held by the process instead of the Secret Service.
namespace platform::fake {

// false: every protect and unprotect fails as with no Secret Service.
void set_secret_service_available(bool available);
// Drops the key, as if the data had been protected by another user.
void forget_data_protection_key();

}  // namespace platform::fake
