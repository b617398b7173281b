// SPDX-License-Identifier: MIT
// URL scheme registration the freedesktop way: a desktop file that declares
// the scheme's MIME type and a default in mimeapps.list. Both are written
// directly; no helper program, no shell.

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/deep_link.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/regular_file.hpp"
#include "platform/user_dirs.hpp"
#include "platform/window_list.hpp"

namespace platform {
namespace {

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || scheme.front() < 'a' || scheme.front() > 'z') return false;
  for (char c : scheme) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// mimeapps.list is a few kilobytes; a larger file is not one to rewrite.
constexpr std::size_t kMimeAppsLimit = 1024 * 1024;

// Where a write of `file` must land: the end of its chain of symbolic links,
// so that a list kept elsewhere (a dotfiles folder) stays a link.
std::filesystem::path through_links(std::filesystem::path file) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) break;
    auto target = std::filesystem::read_symlink(file, error);
    if (error) break;
    file = (file.parent_path() / target).lexically_normal();
  }
  return file;
}

// The mode a rewritten file keeps: its own, or 0644 for a new one.
unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0644;
  return static_cast<unsigned>(info.st_mode & 07777);
}

class XdgDeepLinkRegistry final : public DeepLinkRegistry {
 public:
  explicit XdgDeepLinkRegistry(DeepLinkOptions options) : options_(std::move(options)) {
    if (options_.command.empty()) options_.command = {desktop_entry::current_executable()};
    if (options_.data_home.empty()) options_.data_home = user_dirs::local_data_dir();
    if (options_.config_home.empty()) options_.config_home = user_dirs::roaming_data_dir();
  }

  Result<void> register_scheme(std::string_view scheme) override {
    if (!valid_scheme(scheme)) return fail(ErrorCode::InvalidArgument, fmt::format("invalid URL scheme: {}", scheme));
    const std::string name = scheme_handler_file_name(scheme);
    const std::string entry = fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Tarvio\n"
        "Exec={}\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "StartupWMClass={}\n"
        "MimeType=x-scheme-handler/{};\n",
        desktop_entry::exec_value(options_.command, "%u"), kOwnWindowClassName, scheme);
    if (auto written = desktop_entry::write_file_atomically(options_.data_home / "applications" / name, entry); !written)
      return written;
    return set_default_in_mimeapps_list(options_.config_home / "mimeapps.list",
                                        fmt::format("x-scheme-handler/{}", scheme), name);
  }

 private:
  DeepLinkOptions options_;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string scheme_handler_file_name(std::string_view scheme) {
  return fmt::format("tarvio_app-{}-handler.desktop", scheme);
}

std::string set_default_application(std::string_view text, std::string_view key, std::string_view value) {
  constexpr std::string_view kGroup = "[Default Applications]";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const std::string setting = fmt::format("{}={}", key, value);
  bool in_group = false;
  std::ptrdiff_t group_end = -1;
  bool done = false;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const auto line = trim(lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (in_group) break;
      in_group = line == kGroup;
      if (in_group) group_end = static_cast<std::ptrdiff_t>(i) + 1;
      continue;
    }
    if (!in_group) continue;
    if (const auto eq = line.find('='); eq != std::string_view::npos && trim(line.substr(0, eq)) == key) {
      lines[i] = setting;
      done = true;
    } else if (!line.empty()) {
      group_end = static_cast<std::ptrdiff_t>(i) + 1;
    }
  }
  if (!done && group_end >= 0) {
    lines.insert(lines.begin() + group_end, setting);
  } else if (!done) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(kGroup);
    lines.push_back(setting);
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

Result<void> set_default_in_mimeapps_list(const std::filesystem::path& list, std::string_view key,
                                          std::string_view value) {
  // The list is the user's: one that cannot be read is not replaced by a
  // list holding only our line.
  auto current = read_regular_file(list, kMimeAppsLimit);
  if (!current) return fail(ErrorCode::Io, fmt::format("{} left alone: {}", list.string(), current.error()));
  const std::string text = current->value_or("");
  const std::string updated = set_default_application(text, key, value);
  if (*current && updated == text) return {};
  const auto target = through_links(list);
  return desktop_entry::write_file_atomically(target, updated, mode_of(target));
}

std::unique_ptr<DeepLinkRegistry> create_deep_link_registry(DeepLinkOptions options) {
  return std::make_unique<XdgDeepLinkRegistry>(std::move(options));
}

}  // namespace platform
