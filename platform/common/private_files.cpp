// SPDX-License-Identifier: MIT
#include "platform/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace platform {

Result<void> create_private_folders(const std::filesystem::path& folder) {
  // Walk up to the first part that exists, then make the rest top down.
  std::vector<std::filesystem::path> missing;
  for (auto part = folder; !part.empty(); part = part.parent_path()) {
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(ErrorCode::Io, fmt::format("{} is not a folder", part.string()));
      break;
    }
    missing.push_back(part);
    if (part == part.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // mkdir's mode passes the umask, which never opens a folder further.
    if (::mkdir(it->c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      return fail(ErrorCode::Io, fmt::format("create {}: {}", it->string(), std::strerror(errno)));
    }
  }
  return {};
}

}  // namespace platform
