// SPDX-License-Identifier: MIT
#include "sync/account_snapshot.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/keyring_refusal.hpp"
#include "platform/user_dirs.hpp"
#include "platform/utf8.hpp"
#include "velmora/logging.hpp"
#include "velmora/sync_outbox.hpp"

namespace tarvio::sync::account {
namespace {

namespace fs = std::filesystem;

// Keeps one text snapshot on disk, sealed for the user on writing and unsealed on reading. The
// handlers create a protection object for each call, and both depend on snapshot_path for the
// place. Reading has three outcomes: text, no snapshot, or a failure text. Writing seals the text
// before it touches the disk, then restricts the program's own folder, then replaces the file
// through a temporary one, so a refused seal leaves the old snapshot in place.
constexpr std::string_view kTarget = "tarvio_app_lib::account";
constexpr std::string_view kFileName = "account-snapshot.json";
constexpr unsigned kFileMode = 0600;
constexpr unsigned kFolderMode = 0700;

std::unexpected<std::string> errno_failure(int error_number) { return std::unexpected(std::string(std::strerror(error_number))); }

std::optional<fs::path> own_folder() {
  auto roaming = platform::user_dirs::roaming_data_dir();
  if (roaming.empty()) return std::nullopt;
  return roaming / "tarvio_app";
}

// Missing folders are made 0700, from the top down; existing ones are left
// as they are.
Written create_folders(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) continue;
    // Another process may create the folder between the check and this call; EEXIST then counts as
    // success.
    if (::mkdir(current.c_str(), kFolderMode) != 0 && errno != EEXIST) return errno_failure(errno);
  }
  return {};
}

std::string temporary_name(const fs::path& path) {
  std::string name = path.filename().string();
  // A file name that is not valid UTF-8 is replaced by the default one, so the temporary file is
  // then called "account-snapshot.json.tmp".
  if (name.empty() || !platform::is_valid_utf8(name)) name = kFileName;
  return name + ".tmp";
}

}  // namespace

std::optional<fs::path> snapshot_path() {
  auto forced = platform::env_value("TARVIO_APP_ACCOUNT_SNAPSHOT", platform::EnvText::Unicode);
  // A variable that is set but empty counts as unset and leads to the program's own folder.
  if (forced && !forced->empty()) return fs::path(*forced);
  auto folder = own_folder();
  if (!folder) return std::nullopt;
  return *folder / kFileName;
}

SnapshotRead read_snapshot_file(const fs::path& path, platform::UserDataProtection& protection) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto bytes = velmora::sync_outbox::read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error().message);
  std::optional<std::string> refusal;
  if (platform::sealed_data::looks_sealed(*bytes)) {
    auto text = protection.unprotect(*bytes);
    if (text) {
      // Once the data has been unsealed, the result is final: text that is not UTF-8 fails here
      // and the raw bytes are not tried as plain text.
      if (!platform::is_valid_utf8(*text)) return std::unexpected("protected snapshot is not UTF-8 text");
      return std::optional<std::string>(std::move(*text));
    }
    // The refusal is kept rather than returned, because bytes that only look sealed may still be
    // plain text. It is reported below if they are not UTF-8 either, so the caller learns the
    // keyring's reason instead of the general one.
    refusal = platform::keyring_error_text(text.error());
  }
  // Plain text: a snapshot stored before it was protected.
  std::string plain(bytes->begin(), bytes->end());
  if (platform::is_valid_utf8(plain)) return std::optional<std::string>(std::move(plain));
  return std::unexpected(refusal.value_or("snapshot is neither protected data of this user nor UTF-8 text"));
}

Written write_snapshot_file(const fs::path& path, std::string_view text, platform::UserDataProtection& protection) {
  auto sealed = protection.protect(text);
  if (!sealed) return std::unexpected(platform::keyring_error_text(sealed.error()));
  // The application's own folder also holds the settings and the outbox:
  // only this user gets in. A folder named by the override is left alone.
  if (auto folder = own_folder(); folder && path.parent_path() == *folder) {
    // Creating comes first, as chmod needs an existing folder.
    if (auto made = create_folders(*folder); !made) return made;
    // create_folders leaves an existing folder's mode alone, so the mode is set here on every
    // write, also for a folder that was made with wider access.
    if (::chmod(folder->c_str(), kFolderMode) != 0) return errno_failure(errno);
  }
  return write_file_atomic(path, *sealed);
}

SnapshotRead load_snapshot(platform::UserDataProtection& protection) {
  auto path = snapshot_path();
  if (!path) {
    velmora::logging::warn(kTarget, "account snapshot path unresolvable, treating as logged out");
    return std::nullopt;
  }
  return read_snapshot_file(*path, protection);
}

Written write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // An empty path or a bare root names no file that could be replaced.
  if (path.empty() || path == path.root_path()) return std::unexpected(std::string(kNoParentText));
  fs::path parent = path.parent_path();
  // A bare file name has an empty parent; "." stands for the current folder.
  if (parent.empty()) parent = ".";
  if (auto made = create_folders(parent); !made) return made;
  platform::ReplaceOptions options;
  // The temporary file lies beside the target and so on the same file system, which an atomic
  // rename requires.
  options.temporary = parent / temporary_name(path);
  options.sync = true;
  options.no_follow = true;
  options.remove_temporary_on_failure = false;
  options.mode = kFileMode;
  auto replaced = platform::replace_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
  if (!replaced) return std::unexpected(replaced.error().text());
  return {};
}

namespace handlers {

Answer read_snapshot(Call&) {
  auto protection = platform::create_user_data_protection();
  auto text = load_snapshot(*protection);
  if (!text) return std::unexpected(text.error());
  // No snapshot is answered with null, which the caller can tell apart from an empty text and from
  // a failure.
  if (!*text) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(std::move(**text));
}

Answer write_snapshot(Call& call) {
  const auto& data = std::get<std::string>(call.args.at(0));
  // Starts out as the failure for a missing path, so that case passes through the same log entry
  // and error return as a failed write.
  Written written = std::unexpected(std::string(kNoSnapshotPathText));
  if (auto path = snapshot_path()) {
    auto protection = platform::create_user_data_protection();
    written = write_snapshot_file(*path, data, *protection);
  }
  if (!written) {
    velmora::logging::error(kTarget, "account snapshot write failed", {{"err", written.error()}});
    return std::unexpected(written.error());
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace handlers
}  // namespace tarvio::sync::account
