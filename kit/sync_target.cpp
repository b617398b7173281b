// SPDX-License-Identifier: MIT
#include "velmora/sync_target.hpp"

#include "platform/keyring_refusal.hpp"
#include "velmora/sync_url.hpp"
#include "velmora/sync_webdav.hpp"

namespace velmora::sync_engine {
namespace {

// Steps shared by validation and target building: present, parsable,
// http or https.
SyncResult<void> check_server_url(const std::string& server_url) {
  if (server_url.empty()) return std::unexpected(SyncError::invalid_url("server url is empty"));
  auto scheme = sync_url::parse_scheme(server_url);
  if (!scheme) return std::unexpected(SyncError::invalid_url("parse failed: " + scheme.error()));
  if (*scheme != "http" && *scheme != "https") {
    return std::unexpected(SyncError::invalid_url("scheme must be http/https, got " + *scheme));
  }
  return {};
}

}  // namespace

// The address is checked before the user name, so when both are bad the caller sees the address
// error.
SyncResult<void> validate_config(const SyncSettings& settings) {
  if (auto checked = check_server_url(settings.serverUrl); !checked) return checked;
  // A name made only of white space counts as missing. The trimmed copy serves this test alone;
  // the stored name is used unchanged for the password lookup and the login.
  if (sync_url::trim_unicode_space(settings.username).empty()) {
    return std::unexpected(SyncError::not_configured());
  }
  return {};
}

SyncResult<std::unique_ptr<SyncTarget>> build_target(CredentialStore& credentials, const SyncSettings& settings,
                                                     const TargetOptions& options) {
  if (auto valid = validate_config(settings); !valid) return std::unexpected(valid.error());
  auto stored = credentials.get_password(settings.username);
  // A credential store that fails is an I/O error, while one that works but holds no password for
  // this user means sync is not configured.
  if (!stored) return std::unexpected(SyncError::io(platform::keyring_error_text(stored.error())));
  if (!stored->has_value()) return std::unexpected(SyncError::not_configured());
  if (auto checked = check_server_url(settings.serverUrl); !checked) return std::unexpected(checked.error());

  // The address as the user wrote it, not the parser's normal form: a query
  // or fragment stays and remote paths follow it.
  std::string base_url = sync_url::trim_unicode_space(settings.serverUrl);
  if (!base_url.ends_with('/')) base_url.push_back('/');

  auto client = sync_http::Client::create(options.http_timeout, options.abort);
  if (!client) return std::unexpected(SyncError::network("client build failed: " + client.error()));
  return std::make_unique<WebDavTarget>(std::move(base_url), settings.username, std::move(**stored),
                                        std::move(*client));
}

}  // namespace velmora::sync_engine
