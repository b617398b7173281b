// SPDX-License-Identifier: MIT
// The desktop folder as xdg-user-dirs defines it. Read anew on every call: the
// file is tiny and the user may change it while we run.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/env.hpp"
#include "platform/user_dirs.hpp"

namespace platform::user_dirs {
namespace {

std::string env(const char* name) { return env_value(name).value_or(""); }

// One value of user-dirs.dirs: "$HOME/Desktop" or "/abs/path", in double
// quotes, with backslash escapes. Anything else is ignored, as xdg-user-dir does.
std::optional<std::filesystem::path> parse_value(std::string_view raw, const std::string& home) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  raw.remove_prefix(1);
  std::string path;
  if (raw.starts_with("$HOME")) {
    if (home.empty()) return std::nullopt;
    path = home;
    raw.remove_prefix(5);
    if (!raw.empty() && raw.front() != '/' && raw.front() != '"') return std::nullopt;
  } else if (!raw.starts_with("/")) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      if (path.empty()) return std::nullopt;
      return std::filesystem::path(path);
    }
    if (c == '\\' && i + 1 < raw.size()) c = raw[++i];
    path.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::filesystem::path> xdg_desktop(const std::string& home) {
  std::string config = env("XDG_CONFIG_HOME");
  std::filesystem::path file;
  if (!config.empty()) {
    file = std::filesystem::path(config) / "user-dirs.dirs";
  } else if (!home.empty()) {
    file = std::filesystem::path(home) / ".config" / "user-dirs.dirs";
  } else {
    return std::nullopt;
  }
  std::ifstream in(file);
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (!view.starts_with(key)) continue;
    view.remove_prefix(key.size());
    if (auto value = parse_value(view, home)) found = value;  // the last line wins
  }
  return found;
}

}  // namespace

std::filesystem::path desktop_dir() {
  std::string home = env("HOME");
  if (auto xdg = xdg_desktop(home)) return *xdg;
  if (home.empty()) return {};
  std::filesystem::path desktop = std::filesystem::path(home) / "Desktop";
  std::error_code ec;
  if (std::filesystem::is_directory(desktop, ec)) return desktop;
  return home;
}

}  // namespace platform::user_dirs
