// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_picker.hpp"
#include "platform/opener.hpp"
#include "platform/single_instance.hpp"

namespace tarvio::shell::commands {

// What shell_open_external may open: pages of our web site (and its
// subdomains) and mail to the support mailbox.
inline constexpr std::string_view allowed_site_domain = "tarvio.app";
inline constexpr std::string_view support_mail_address = "support@tarvio.app";

// The allow-list, exact and case-sensitive on the text as received. Text
// with anything but printable ASCII (controls, spaces, non-ASCII) is refused
// first: browsers would drop, cut or rewrite it and open another address.
// 1. "https://" + domain + "/…";
// 2. "https://" + a host ending in "." + domain, where the host ends at the
//    first "/", "?" or "#" and must hold no "@" or "\" (browsers read those as
//    user info or a path, so "https://evil.example?.tarvio.app" or
//    "https://evil.example\.tarvio.app" would lead elsewhere); a host followed
//    by a query or fragment instead of a path is refused, as before;
// 3. "mailto:" + mailbox + "?…".
bool external_url_allowed(std::string_view url, std::string_view domain = allowed_site_domain,
                          std::string_view mailbox = support_mail_address);

// The sign-in page: a path under the build's account origin
// ("scheme://host[:port]" + "/…"), exact and case-sensitive. An empty origin
// admits nothing.
bool account_page_allowed(std::string_view url, std::string_view account_origin);

// The command body: opens an allowed link (the allow-list above or the
// account origin's pages) through the opener. The error is the text the page
// gets: "blocked external url: <url>" or the opener's message. Main thread
// (the opener itself is thread-agnostic).
std::expected<void, std::string> shell_open_external(std::string_view url, platform::Opener& opener,
                                                     std::string_view account_origin = {});

// "<desktop>/Screenshot-$yyyyMMdd-HHmmss$.png"; with no folder at all (no HOME,
// no XDG folders) just the file name, relative to the working folder like
// every other per-user path then, rather than a path at the file-system root.
std::string settings_default_quick_save_path(const std::filesystem::path& desktop);

// settings_choose_quick_save_dir, on a blocking-pool thread (never the main
// thread: it waits for it): opens the folder picker on the main thread through
// `post` and waits for the user. Nothing when cancelled or when the posted
// picker never ran (the application is ending).
std::optional<std::string> settings_choose_quick_save_dir(platform::FolderPicker& picker,
                                                          const platform::PostToMain& post);

// debug_log: the page's text as one INFO event of the target "frontend".
void debug_log(std::string_view msg);

// False only when E2E is exactly "1" (null: unset or not valid text).
bool update_auto_check_enabled(const char* e2e_value);

}  // namespace tarvio::shell::commands
