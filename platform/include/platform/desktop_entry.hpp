// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::desktop_entry {

// The Exec value for a command: each argument quoted when it holds a reserved
// character (inside quotes ", `, $ and \ get a backslash), "%" doubled, and
// then the string escapes of a desktop-entry value (\\, \n, \t, \r), so the
// launcher rebuilds exactly these arguments and no shell is ever involved.
// `field_code` (such as "%u") is appended unescaped when not empty.
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code = {});

// A string value: backslash, newline, tab and carriage return escaped.
std::string string_value(std::string_view text);

// Writes through a temporary file and a rename, creating folders. The new
// file gets `mode`.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view text, unsigned mode = 0644);

// The path of the running program, for the launch lines.
std::string current_executable();

}  // namespace platform::desktop_entry
