// SPDX-License-Identifier: MIT
#include "platform/user_dirs.hpp"
#include "platform/env.hpp"

#include <cstdlib>
#include <string_view>

namespace platform::user_dirs {
namespace {

// An unset and an empty variable mean the same thing here, as XDG asks.
std::string env_text(const char* name) { return env_value(name).value_or(""); }

std::filesystem::path xdg_or_home(const char* xdg_name, std::string_view home_suffix) {
  if (auto xdg = env_text(xdg_name); !xdg.empty()) return std::filesystem::path(xdg);
  if (auto home = env_text("HOME"); !home.empty()) {
    return std::filesystem::path(home) / std::filesystem::path(home_suffix);
  }
  return {};
}

}  // namespace

std::filesystem::path roaming_data_dir() { return xdg_or_home("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path local_data_dir() { return xdg_or_home("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path cache_dir() { return xdg_or_home("XDG_CACHE_HOME", ".cache"); }

}  // namespace platform::user_dirs
