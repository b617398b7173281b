// SPDX-License-Identifier: MIT
#include "velmora/sync_error.hpp"

namespace velmora::sync_engine {

// Maps HTTP statuses to sync errors and gives each error two texts: code() for batch summaries and
// history records, user_text() as a readable sentence.
SyncError SyncError::from_status(std::uint16_t status) {
  switch (status) {
    case 401:
    case 403:
      return auth_failed();
    case 404:
      return not_found();
    default:
      return server(status);
  }
}

SyncResult<void> check_status(long status) {
  // Every status outside 200 to 299 is an error, redirects included: 204 passes, while 301 becomes
  // a server error that carries 301.
  if (status >= 200 && status <= 299) return {};
  return std::unexpected(SyncError::from_status(static_cast<std::uint16_t>(status)));
}

// Each kind has a fixed prefix, and variable detail follows a colon, as in "sync_server_error:
// HTTP 503".
std::string SyncError::code() const {
  switch (kind_) {
    case Kind::NotConfigured: return "sync_not_configured";
    case Kind::InvalidUrl: return fmt::format("sync_invalid_url: {}", detail_);
    case Kind::AuthFailed: return "sync_auth_failed";
    case Kind::NotFound: return "sync_not_found";
    case Kind::Network: return fmt::format("sync_network: {}", detail_);
    case Kind::Server: return fmt::format("sync_server_error: HTTP {}", status_);
    case Kind::Io: return fmt::format("sync_io: {}", detail_);
  }
  // Reached only when kind_ holds none of the listed values. Without a default case, compilers can
  // warn about a kind that was not handled.
  return "sync_unknown";
}

std::string SyncError::user_text() const {
  switch (kind_) {
    case Kind::NotConfigured: return "sync not configured (server/username/password missing)";
    case Kind::InvalidUrl: return fmt::format("invalid server url: {}", detail_);
    case Kind::AuthFailed: return "authentication failed (check username/app password)";
    case Kind::NotFound: return "remote path not found";
    case Kind::Network: return fmt::format("network error: {}", detail_);
    case Kind::Server: return fmt::format("server error (HTTP {})", status_);
    case Kind::Io: return fmt::format("io error: {}", detail_);
  }
  return "unknown sync error";
}

}  // namespace velmora::sync_engine
