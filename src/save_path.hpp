// SPDX-License-Identifier: MIT
#pragma once
// Capture file naming: the "{timestamp}" token, cleaning of file names and the
// desktop folder as the default place for files. No state, never fails.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvio::save_path {

inline constexpr std::string_view kTimestampToken = "{timestamp}";
inline constexpr std::string_view kDefaultFileName = "Screenshot";

// Local time as YYYYMMDD-HHMMSS.
std::string format_timestamp();
std::string format_timestamp(std::chrono::system_clock::time_point when);

// Each of < > : " / \ | ? * becomes "_"; an empty text gives "Screenshot".
std::string sanitize_file_name(std::string_view name);

// The template with every "{timestamp}" replaced by one reading of the clock,
// cleaned, plus ".png".
std::string capture_file_name(std::string_view naming_template);
std::string capture_file_name(std::string_view naming_template, std::chrono::system_clock::time_point when);

// The user's desktop folder; nothing when none can be named.
std::optional<std::filesystem::path> desktop_dir();
// $HOME/Desktop, else "Desktop" under the working folder. Not checked to exist.
std::filesystem::path desktop_dir_fallback();

}  // namespace tarvio::save_path
