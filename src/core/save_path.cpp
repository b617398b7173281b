// SPDX-License-Identifier: MIT
#include "core/save_path.hpp"

#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/user_dirs.hpp"

namespace tarvio::core::save_path {

// Makes the names and paths that captures are saved under, by two routes. capture_file_name fills
// a naming template and cleans it as a single file name, so separators become "_".
// expand_quick_save_path fills date tokens in a whole path and cleans it part by part, so its
// folders survive. Both work on text alone and take the time as local time; no folder is created
// or checked here.
std::string format_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r writes to the caller's own tm, so threads do not share a buffer. tm_year counts
  // from 1900 and tm_mon from 0: 125 and 2 stand for March 2025.
  localtime_r(&seconds, &local);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

std::string sanitize_file_name(std::string_view name) {
  if (name.empty()) return std::string(kDefaultFileName);
  std::string out(name);
  // Going byte by byte keeps UTF-8 intact, since the replaced characters are ASCII and never occur
  // inside a multibyte sequence.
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
    // On the last round hit is npos; substr cuts the length to what is left, so the tail is copied
    // before the loop ends.
    name.append(naming_template.substr(at, hit - at));
    if (hit == std::string_view::npos) break;
    name.append(stamp);
    at = hit + kTimestampToken.size();
  }
  // Cleaned before the suffix is added: an empty template gives "Screenshot.png", and one that
  // already ends in ".png" gets a second.
  return sanitize_file_name(name) + ".png";
}

LocalDateTime local_date_time(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

constexpr std::string_view kDatePatterns[] = {"yyyy", "MM", "dd", "HH", "mm", "ss"};

// One pattern anywhere in the token is enough to make it a date token.
bool has_date_pattern(std::string_view token) {
  for (auto pattern : kDatePatterns) {
    if (token.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

// Copies characters that start no pattern. Case matters: "MM" is the month, "mm" the minute. On 9
// March 2025 at 14:05:07, "yyyyMMdd-HHmmss" gives "20250309-140507".
void render_token(std::string_view token, const LocalDateTime& when, std::string& out) {
  for (std::size_t at = 0; at < token.size();) {
    auto rest = token.substr(at);
    if (rest.starts_with("yyyy")) {
      out += fmt::format("{:04}", when.year);
      at += 4;
      continue;
    }
    const std::pair<std::string_view, int> two_digit[] = {
        {"MM", when.month}, {"dd", when.day}, {"HH", when.hour}, {"mm", when.minute}, {"ss", when.second}};
    bool matched = false;
    for (const auto& [pattern, value] : two_digit) {
      if (rest.starts_with(pattern)) {
        out += fmt::format("{:02}", value);
        at += 2;
        matched = true;
        break;
      }
    }
    if (!matched) out += token[at++];
  }
}

// Pairs up "$" from left to right. A pair without a date pattern is kept with both signs, and its
// closing "$" cannot open the next pair: "a$b$yyyy$" pairs up as "$b$", leaves a lone "$" at the
// end and so comes out unchanged.
std::string expand_tokens(std::string_view text, const LocalDateTime& when) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    auto open = text.find('$', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    auto close = text.find('$', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    auto token = text.substr(open + 1, close - open - 1);
    if (has_date_pattern(token)) {
      render_token(token, when, out);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  return out;
}

bool is_drive(std::string_view part) { return part.size() == 2 && is_ascii_alpha(part[0]) && part[1] == ':'; }

void clean_part(std::string& part) {
  for (char& c : part) {
    switch (c) {
      case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
}

// A short alphanumeric text after the last "." counts as an extension.
bool has_extension(std::string_view path) {
  // A dot in a folder name does not count: for "/a.b/c" the text after it is "b/c", and the "/"
  // fails the test. "shot.2025" does have an extension.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto ext = path.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return false;
  for (char c : ext) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

}  // namespace

// Posix turns "/home//me/a:b.png" into "/home/me/a_b.png"; Windows turns "D:/x/y" into "D:\x\y". A
// trailing separator is lost.
std::string sanitize_save_path(std::string_view expanded, PathStyle style) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= expanded.size();) {
    auto cut = expanded.find_first_of("\\/", at);
    if (cut == std::string_view::npos) cut = expanded.size();
    if (cut > at) parts.emplace_back(expanded.substr(at, cut - at));
    at = cut + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the first part can be a drive; cleaning it would turn "D:" into "D_".
    if (i == 0 && style == PathStyle::Windows && is_drive(parts[i])) continue;
    clean_part(parts[i]);
  }
  const bool rooted = expanded.starts_with('/');
  const char* separator = rooted || style == PathStyle::Posix ? "/" : "\\";
  std::string joined = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::string expand_quick_save_path(std::string_view quick_save_path, const LocalDateTime& when, PathStyle style) {
  auto text = trim(quick_save_path);
  if (text.empty()) return {};
  // Tokens are filled in before cleaning, so the cleaning and the extension test see the final
  // text. "/home/me/" loses its last slash here and ends as "/home/me.png".
  std::string path = sanitize_save_path(expand_tokens(text, when), style);
  if (!has_extension(path)) path += ".png";
  return path;
}

std::optional<std::filesystem::path> desktop_dir() {
  std::filesystem::path dir = platform::user_dirs::desktop_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::filesystem::path desktop_dir_fallback() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / "Desktop";
  return "Desktop";
}

}  // namespace tarvio::core::save_path
