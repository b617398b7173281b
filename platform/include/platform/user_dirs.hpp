// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace platform::user_dirs {

// Where per-user data lives. Any thread; each call reads the environment anew.
// With neither HOME nor the XDG variable set, the result is the empty path, so
// folders built on it are relative to the working folder.

// Roaming data: $XDG_CONFIG_HOME, else $HOME/.config.
std::filesystem::path roaming_data_dir();

// Local data: $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path local_data_dir();

// Cache: $XDG_CACHE_HOME, else $HOME/.cache.
std::filesystem::path cache_dir();

// The desktop folder: the XDG user dir DESKTOP, else $HOME/Desktop when it
// exists, else $HOME.
std::filesystem::path desktop_dir();

}  // namespace platform::user_dirs
