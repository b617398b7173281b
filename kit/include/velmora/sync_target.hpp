// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmora/sync_error.hpp"
#include "platform/credential_store.hpp"

namespace velmora::sync_engine {

using CredentialStore = platform::CredentialStore;

// The settings group "sync" as the application stores it; the engine takes
// copies and never reads the settings itself.
struct SyncSettings {
  bool enabled = false;
  std::string serverUrl;
  std::string username;
  std::string remoteDir;

  bool operator==(const SyncSettings&) const = default;
};

// Where uploads go. Remote paths are relative to the target's base, segments
// separated by "/". Each operation blocks until answered or timed out; a
// target is used by one thread at a time and holds no locks.
class SyncTarget {
 public:
  virtual ~SyncTarget() = default;
  // Checks that the server answers for the base with these credentials.
  virtual SyncResult<void> stat() = 0;
  // Makes sure the folder and all its parents exist.
  virtual SyncResult<void> ensure_dir(const std::string& dir) = 0;
  // Stores a file; a missing parent folder is the server's error.
  virtual SyncResult<void> put_file(const std::string& remote_path, std::span<const std::uint8_t> bytes) = 0;
  // The file names of a folder, in the server's order.
  virtual SyncResult<std::vector<std::string>> list(const std::string& dir) = 0;
};

// Whether the settings can be used at all: server URL present and parsable
// with an http or https scheme, user name not blank. The password is not
// looked at. Any thread.
SyncResult<void> validate_config(const SyncSettings& settings);

struct TargetOptions {
  std::chrono::milliseconds http_timeout{30'000};
  // When given, a running request ends as soon as this turns true.
  const std::atomic<bool>* abort = nullptr;
};

// Validates, reads the password of the untrimmed user name and builds a
// WebDAV target owned by the caller. Any thread.
SyncResult<std::unique_ptr<SyncTarget>> build_target(CredentialStore& credentials, const SyncSettings& settings,
                                                     const TargetOptions& options = {});

// How the engine gets its targets; tests hand in scripted ones.
using TargetFactory = std::function<SyncResult<std::unique_ptr<SyncTarget>>(
    CredentialStore& credentials, const SyncSettings& settings, const TargetOptions& options)>;

}  // namespace velmora::sync_engine
