// SPDX-License-Identifier: MIT
#pragma once
// Sign-in links: a browser ends the sign-in by opening a "tarvio://" link,
// which reaches the back end as a start argument, through a later start's
// hand-over or through the deep-link plug-in. The back end does not read the
// link: the preferences page gets it as "account://callback" and finishes
// the sign-in. A console "auth login" becomes "account://login-request".
// Main thread (the set-up function and the hand-over callback).

#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace tarvio::sync::account {

// The first argument that starts with "tarvio://" (byte for byte) and whose
// remainder, cut at the first "?" or "#", is exactly "auth/callback";
// returned whole.
std::optional<std::string> find_auth_callback_arg(const std::vector<std::string>& args);

// "account://callback" with the link as a JSON string, to every page.
platform::Result<void> emit_account_callback(platform::App& app, const std::string& url);
// "account://login-request" with null, to every page.
platform::Result<void> emit_login_request(platform::App& app);

// The listener of the deep-link plug-in's "deep-link://new-url": each link,
// in its URL Standard serialisation, goes to the pages whatever its path. A
// batch with one link that is not a valid absolute URL is dropped whole,
// silently.
void on_deep_link_urls(platform::App& app, const std::vector<std::string>& urls);

}  // namespace tarvio::sync::account
