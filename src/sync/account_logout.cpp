// SPDX-License-Identifier: MIT
#include "sync/account_logout.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"
#include "sync/account_snapshot.hpp"
#include "velmora/logging.hpp"

namespace tarvio::sync::account {
namespace {

constexpr const char* kTarget = "tarvio_app_lib::account";

std::expected<void, std::string> delete_snapshot(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) return std::unexpected(fmt::format("{}: {}", path.string(), error.message()));
  return {};
}

}  // namespace

std::expected<bool, std::string> clear_local_session(const std::optional<std::filesystem::path>& path,
                                                     platform::UserDataProtection& protection) {
  if (!path) return true;
  auto text = read_snapshot_file(*path, protection);
  if (!text) {
    // A snapshot this session cannot open (no keyring, as over SSH, or a
    // damaged file) may still hold the sign-in: it goes all the same.
    if (auto deleted = delete_snapshot(*path); !deleted) return std::unexpected(deleted.error());
    return false;
  }
  if (!*text) return true;

  // Read like any file: text nested too deep to write back counts as damaged.
  auto parsed = platform::parse_json_text(**text);
  if (!parsed || !parsed->is_object()) {
    if (auto deleted = delete_snapshot(*path); !deleted) return std::unexpected(deleted.error());
    return true;
  }
  auto& snapshot = *parsed;
  const bool nothing_stored = !snapshot.contains("account.session");
  snapshot.erase("account.session");
  snapshot.erase("account.pkce.verifier");
  if (snapshot.empty()) {
    if (auto deleted = delete_snapshot(*path); !deleted) return std::unexpected(deleted.error());
    return nothing_stored;
  }
  // nlohmann's object keeps its members sorted by key bytes: compact, one line.
  auto written = write_snapshot_file(*path, snapshot.dump(), protection);
  if (!written) {
    velmora::logging::error(kTarget, "account snapshot write failed", {{"err", written.error()}});
    return std::unexpected(written.error());
  }
  return nothing_stored;
}

}  // namespace tarvio::sync::account
