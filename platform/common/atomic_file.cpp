// SPDX-License-Identifier: MIT
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace platform {
namespace {

using Step = ReplaceFailure::Step;

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing sets no errno
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Letters and digits, as mkstemp uses.
std::string random_ending() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  std::string ending = ".";
  for (std::uint8_t byte : bytes) ending += kChars[byte % kChars.size()];
  return ending;
}

// Opens the temporary for writing; `name` is the file made.
int open_temporary(const ReplaceOptions& options, std::filesystem::path& name) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
  const unsigned mode = options.mode.value_or(0644);
  if (!options.unique_temporary) {
    name = options.temporary;
    // A temporary left behind by an earlier run would keep its own mode under
    // O_TRUNC: the file is always made anew.
    ::unlink(name.c_str());
    return ::open(name.c_str(), flags, mode);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = options.temporary;
    name += random_ending();
    const int fd = ::open(name.c_str(), flags | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::expected<void, ReplaceFailure> write_temporary(const ReplaceOptions& options, std::string_view contents,
                                                    std::filesystem::path& temporary) {
  const int fd = open_temporary(options, temporary);
  if (fd < 0) return std::unexpected(ReplaceFailure{Step::Open, errno});
  if (options.mode && ::fchmod(fd, *options.mode) != 0) {
    const int error_number = errno;
    ::close(fd);
    return std::unexpected(ReplaceFailure{Step::Open, error_number});
  }
  if (!write_all(fd, contents)) {
    const int error_number = errno;
    ::close(fd);
    return std::unexpected(ReplaceFailure{Step::Write, error_number});
  }
  const bool synced = !options.sync || ::fsync(fd) == 0;
  const int sync_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced) return std::unexpected(ReplaceFailure{Step::Finish, sync_error});
  if (!closed) return std::unexpected(ReplaceFailure{Step::Finish, errno});
  return {};
}

bool is_special_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

std::expected<void, ReplaceFailure> write_in_place(const std::filesystem::path& path, std::string_view contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReplaceFailure{Step::Open, errno});
  if (!write_all(fd, contents)) {
    const int error_number = errno;
    ::close(fd);
    return std::unexpected(ReplaceFailure{Step::Write, error_number});
  }
  if (::close(fd) != 0) return std::unexpected(ReplaceFailure{Step::Finish, errno});
  return {};
}

}  // namespace

std::string ReplaceFailure::text() const { return std::strerror(error_number); }

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view contents,
                                                 const ReplaceOptions& options) {
  std::filesystem::path temporary;
  auto written = write_temporary(options, contents, temporary);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = std::unexpected(ReplaceFailure{Step::Rename, errno});
  }
  if (!written && options.remove_temporary_on_failure && written.error().step != Step::Open) {
    ::unlink(temporary.c_str());
  }
  return written;
}

std::expected<void, ReplaceFailure> save_user_file(const std::filesystem::path& target, std::string_view contents) {
  if (is_special_file(target)) return write_in_place(target, contents);
  ReplaceOptions options;
  std::string hidden = ".";  // hidden while it is written
  hidden.append(target.filename().string()).append(".tmp");
  options.temporary = target.parent_path() / hidden;
  options.unique_temporary = true;
  return replace_file(target, contents, options);
}

}  // namespace platform
