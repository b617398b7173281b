// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include "platform/error.hpp"

// The user's own data (settings, logs, captures waiting for upload, the
// upload index and history) is closed to other users: files 0600 in folders
// 0700.
namespace platform {

inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateFolderMode = 0700;

// Creates the folder and any missing parent, each new one 0700. Folders that
// already exist keep their mode: a parent may be shared (a folder named by
// the user or a test). Fails when a part exists and is not a folder, or a
// folder cannot be made. Any thread.
Result<void> create_private_folders(const std::filesystem::path& folder);

}  // namespace platform
