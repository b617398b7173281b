// SPDX-License-Identifier: MIT
#pragma once
// Signing out on this machine only: the stored sign-in leaves the account
// snapshot, everything else in it stays. No network, no message to a running
// application (its preferences page sees the change when it next reads the
// snapshot). Any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/data_protection.hpp"

namespace tarvio::sync::account {

// true: nothing was stored (no snapshot, one that is not a JSON object, or
// no "account.session" in it). A snapshot file that cannot be read or
// decrypted is deleted and counts as a cleared sign-in (false). A snapshot
// that cannot be rewritten or deleted is a failure text: the sign-in is then
// still on disk, which the caller must not report as cleared.
std::expected<bool, std::string> clear_local_session(const std::optional<std::filesystem::path>& path,
                                                     platform::UserDataProtection& protection);

}  // namespace tarvio::sync::account
