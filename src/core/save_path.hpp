// SPDX-License-Identifier: MIT
#pragma once
// Capture file naming: the "{timestamp}" token, cleaning of file names and the
// desktop folder as the default place for files. No state, never fails.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvio::core::save_path {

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

// Local calendar time, read once per save.
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
LocalDateTime local_date_time(std::chrono::system_clock::time_point when);

// How a quick-save path is cleaned and joined. Windows keeps a leading drive
// ("D:") and joins with "\"; Posix joins with "/". Both split at "\" and "/".
// The program uses kNativePathStyle; the other style stays for the reference
// examples the behaviour is defined by.
enum class PathStyle { Windows, Posix };
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;

// Splits at every "\" and "/", drops empty parts, turns < > : " | ? * into
// "_" in every part (except a Windows drive), and joins again; a text that
// began with "/" keeps one leading "/".
std::string sanitize_save_path(std::string_view expanded, PathStyle style = kNativePathStyle);

// The quick-save path for a save at `when`: trimmed, "$…$" date tokens
// (yyyy MM dd HH mm ss) filled in, cleaned, ".png" appended when the text has
// no short alphanumeric extension. Blank gives "".
std::string expand_quick_save_path(std::string_view quick_save_path, const LocalDateTime& when,
                                   PathStyle style = kNativePathStyle);

// The user's desktop folder; nothing when none can be named.
std::optional<std::filesystem::path> desktop_dir();
// $HOME/Desktop, else "Desktop" under the working folder. Not checked to exist.
std::filesystem::path desktop_dir_fallback();

}  // namespace tarvio::core::save_path
