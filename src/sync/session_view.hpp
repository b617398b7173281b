// SPDX-License-Identifier: MIT
#pragma once
// The account status that the console's "auth status" prints: whether the
// page's stored sign-in holds a session, read from the snapshot text alone
// (no network, nothing written, nothing logged).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvio::sync::account {

// {configured, email, lastSyncAt, loggedIn}, members sorted by key. Never
// fails: whatever cannot be read is the signed-out view or a null email.
nlohmann::json session_view(const std::optional<std::string>& snapshot);

}  // namespace tarvio::sync::account
