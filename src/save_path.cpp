// SPDX-License-Identifier: MIT
#include "src/save_path.hpp"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "platform/include/user_dirs.hpp"

namespace tarvio::save_path {

// Builds cleaned PNG file names from a naming template and a clock reading, and finds the desktop
// folder. The overloads without a time read the system clock and pass it on, so the work sits in
// the overloads that take one.
std::string format_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's own struct, so concurrent calls do not share a static buffer.
  localtime_r(&seconds, &local);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

std::string sanitize_file_name(std::string_view name) {
  if (name.empty()) return std::string(kDefaultFileName);
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string capture_file_name(std::string_view naming_template) {
  return capture_file_name(naming_template, std::chrono::system_clock::now());
}

std::string capture_file_name(std::string_view naming_template, std::chrono::system_clock::time_point when) {
  const std::string stamp = format_timestamp(when);
  std::string name;
  for (std::size_t at = 0;;) {
    std::size_t hit = naming_template.find(kTimestampToken, at);
    // After the last token hit is npos; the count is then larger than what remains, and substr
    // cuts it to the tail.
    name.append(naming_template.substr(at, hit - at));
    if (hit == std::string_view::npos) break;
    name.append(stamp);
    at = hit + kTimestampToken.size();
  }
  // Cleaning comes before the extension is added, so an empty template gives "Screenshot.png", not
  // ".png".
  return sanitize_file_name(name) + ".png";
}

std::optional<std::filesystem::path> desktop_dir() {
  std::filesystem::path dir = platform::user_dirs::desktop_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::filesystem::path desktop_dir_fallback() {
  const char* home = std::getenv("HOME");
  // A HOME that is set but empty counts as unset.
  if (home && *home) return std::filesystem::path(home) / "Desktop";
  return "Desktop";
}

}  // namespace tarvio::save_path
