// SPDX-License-Identifier: MIT
// Stand-in until the user-folder module is in the tree.
#include <cstdlib>

#include "platform/include/user_dirs.hpp"

namespace platform::user_dirs {
namespace {

std::filesystem::path from_env(const char* xdg, const char* home_suffix) {
  const char* value = std::getenv(xdg);
  // The variable's value is used as it stands; home_suffix applies only to the fallback. With
  // XDG_CONFIG_HOME unset and HOME=/home/u, ".config" gives /home/u/.config.
  if (value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / home_suffix;
  // Neither variable is usable: the path is empty, and anything appended to it is relative.
  return {};
}

}  // namespace

std::filesystem::path roaming_data_dir() { return from_env("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path local_data_dir() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path desktop_dir() { return from_env("XDG_DESKTOP_DIR", "Desktop"); }

}  // namespace platform::user_dirs
