// SPDX-License-Identifier: MIT
#include "platform/desktop_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"

namespace platform::desktop_entry {
namespace {

// Builds values for desktop entry files and writes such files. exec_value quotes each argument,
// doubles its percent signs, joins the results with spaces and escapes the whole line as a string
// value; the order matters because a reader undoes the string escapes first. write_file_atomically
// creates the directory and replaces the file through a temporary one, naming the failed step in
// its error. An empty argument needs quotes, since it would otherwise vanish from the line.
bool needs_quotes(std::string_view arg) {
  if (arg.empty()) return true;
  return arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string quote_argument(std::string_view arg) {
  if (!needs_quotes(arg)) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string double_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // A lone percent sign would be read as the start of a field code.
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// For example, the argument a$b is quoted as "a\$b" and stands in the file as "a\\$b".
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code) {
  std::string line;
  for (const auto& arg : argv) {
    // Even an empty argument yields two quote characters, so the line is empty only before the
    // first one.
    if (!line.empty()) line += ' ';
    line += double_percent(quote_argument(arg));
  }
  if (!field_code.empty()) {
    // Field codes are recognised after unescaping, so they pass untouched.
    return fmt::format("{}{}{}", string_value(line), line.empty() ? "" : " ", field_code);
  }
  return string_value(line);
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view text, unsigned mode) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(ErrorCode::Io, fmt::format("create {}: {}", file.parent_path().string(), ec.message()));
  // The temporary file sits in the same directory, because a rename cannot cross file systems.
  const auto temp = file.parent_path() / fmt::format(".{}.tmp", file.filename().string());
  auto replaced = replace_file(file, text, {temp, false, true, true, mode});
  if (!replaced) {
    const auto& failure = replaced.error();
    switch (failure.step) {
      case ReplaceFailure::Step::Open:
        return fail(ErrorCode::Io, fmt::format("open {}: {}", temp.string(), failure.text()));
      case ReplaceFailure::Step::Write:
      case ReplaceFailure::Step::Finish:
        return fail(ErrorCode::Io, fmt::format("write {}: {}", temp.string(), failure.text()));
      case ReplaceFailure::Step::Rename:
        return fail(ErrorCode::Io, fmt::format("rename to {}: {}", file.string(), failure.text()));
    }
  }
  return {};
}

std::string current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the bare program name is returned and finding it is left to a PATH
  // search.
  return ec ? std::string("tarvio_app") : path.string();
}

}  // namespace platform::desktop_entry
