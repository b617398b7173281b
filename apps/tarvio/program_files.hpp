// SPDX-License-Identifier: MIT
#pragma once
// Files that come with the console program: installed, the programs and the
// secret store module share one folder; in the build tree each program has
// its own.

#include <filesystem>
#include <string>

namespace tarvio::console {

inline std::filesystem::path executable_dir() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : self.parent_path();
}

// `name` beside this program, else at `built` (under the build folder).
inline std::filesystem::path program_file(const std::string& name, const std::filesystem::path& built) {
  auto beside = executable_dir() / name;
  std::error_code error;
  return std::filesystem::exists(beside, error) ? beside : std::filesystem::path(TARVIO_BUILD_DIR) / built;
}

}  // namespace tarvio::console
