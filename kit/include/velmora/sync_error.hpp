// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

namespace velmora::sync_engine {

// The one failure value of sync. Two text forms: code() is the stable word
// (plus ": detail") that pages, history records and summaries keep; user_text()
// is the English sentence that log events put into their "error" field.
class SyncError {
 public:
  // Tag values are stable; append only.
  enum class Kind : std::uint16_t {
    NotConfigured = 0,
    InvalidUrl = 1,
    AuthFailed = 2,
    NotFound = 3,
    Network = 4,
    Server = 5,
    Io = 6,
  };

  static SyncError not_configured() { return SyncError(Kind::NotConfigured, {}, 0); }
  static SyncError invalid_url(std::string what) { return SyncError(Kind::InvalidUrl, std::move(what), 0); }
  static SyncError auth_failed() { return SyncError(Kind::AuthFailed, {}, 0); }
  static SyncError not_found() { return SyncError(Kind::NotFound, {}, 0); }
  static SyncError network(std::string what) { return SyncError(Kind::Network, std::move(what), 0); }
  static SyncError server(std::uint16_t status) { return SyncError(Kind::Server, {}, status); }
  static SyncError io(std::string what) { return SyncError(Kind::Io, std::move(what), 0); }

  // The error for an HTTP answer outside 200..299: 401/403 auth, 404 not
  // found, anything else the status itself.
  static SyncError from_status(std::uint16_t status);

  Kind kind() const { return kind_; }
  // The text payload of InvalidUrl, Network and Io; empty for the others.
  const std::string& detail() const { return detail_; }
  // The HTTP status of Server; 0 for the others.
  std::uint16_t status() const { return status_; }

  std::string code() const;
  std::string user_text() const;

  bool operator==(const SyncError&) const = default;

 private:
  SyncError(Kind kind, std::string detail, std::uint16_t status)
      : kind_(kind), detail_(std::move(detail)), status_(status) {}

  Kind kind_;
  std::string detail_;
  std::uint16_t status_;
};

template <typename T>
using SyncResult = std::expected<T, SyncError>;

// Success for 2xx, otherwise SyncError::from_status.
SyncResult<void> check_status(long status);

}  // namespace velmora::sync_engine

// Formats the user text, so a SyncError can be a log field value as it is.
template <>
struct fmt::formatter<velmora::sync_engine::SyncError> : fmt::formatter<std::string> {
  template <typename Context>
  auto format(const velmora::sync_engine::SyncError& error, Context& ctx) const {
    return fmt::formatter<std::string>::format(error.user_text(), ctx);
  }
};
