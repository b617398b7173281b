// SPDX-License-Identifier: MIT
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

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

// The random ending of a unique temporary: a dot and eight letters or digits,
// as mkstemp makes them.
constexpr std::string_view kEndingChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kEndingLength = 8;

std::string random_ending() {
  std::uint8_t bytes[kEndingLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  std::string ending = ".";
  for (std::uint8_t byte : bytes) ending += kEndingChars[byte % kEndingChars.size()];
  return ending;
}

// Held while the temporary is written and until it is renamed: a start that
// sweeps leftovers (remove_abandoned_temporary) leaves a locked one alone.
// The lock is taken right after the file is made, so a sweep may remove it
// in between: then the file has no name any more and is made anew.
// A file system without locks still writes; its leftovers stay.
bool lock_for_writing(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

// Opens and locks the temporary for writing; `name` is the file made.
int open_temporary(const ReplaceOptions& options, std::filesystem::path& name) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
  const unsigned mode = options.mode.value_or(0644);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = options.temporary;
    int fd = -1;
    if (options.unique_temporary) {
      name += random_ending();
      fd = ::open(name.c_str(), flags | O_EXCL | O_NOFOLLOW, mode);
      if (fd < 0 && errno == EEXIST) continue;
    } else {
      // A temporary left behind by an earlier run would keep its own mode
      // under O_TRUNC: the file is always made anew.
      ::unlink(name.c_str());
      fd = ::open(name.c_str(), flags, mode);
    }
    if (fd < 0 || lock_for_writing(fd)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// The open temporary; closing the writing descriptor keeps the lock, which
// lives on the duplicate until the rename is done.
struct OpenTemporary {
  int fd = -1;
  int lock_fd = -1;
  bool made = false;
  std::filesystem::path name;
  ~OpenTemporary() {
    if (fd >= 0) ::close(fd);
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

std::expected<void, ReplaceFailure> write_temporary(const ReplaceOptions& options, std::string_view contents,
                                                    OpenTemporary& temporary) {
  temporary.fd = open_temporary(options, temporary.name);
  if (temporary.fd < 0) return std::unexpected(ReplaceFailure{Step::Open, errno});
  temporary.made = true;
  temporary.lock_fd = ::fcntl(temporary.fd, F_DUPFD_CLOEXEC, 0);
  if (temporary.lock_fd < 0 || (options.mode && ::fchmod(temporary.fd, *options.mode) != 0)) {
    return std::unexpected(ReplaceFailure{Step::Open, errno});
  }
  if (!write_all(temporary.fd, contents)) return std::unexpected(ReplaceFailure{Step::Write, errno});
  const bool synced = !options.sync || ::fsync(temporary.fd) == 0;
  const int sync_error = errno;
  const bool closed = ::close(std::exchange(temporary.fd, -1)) == 0;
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

// A leftover is a regular file of this user that no writer holds locked.
bool is_abandoned(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The hidden temporary's name for a target named `file_name`, less the
// random ending.
std::string save_temporary_stem(const std::filesystem::path& file_name) {
  std::string stem = ".";
  stem.append(file_name.string()).append(kSaveTemporaryMark);
  return stem;
}

bool same_file(const std::filesystem::path& path, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

}  // namespace

bool is_save_temporary_name(std::string_view name) {
  // "." + a name of at least one character + ".tmp" + "." + the ending.
  if (name.size() < 2 + kSaveTemporaryMark.size() + 1 + kEndingLength || !name.starts_with('.')) return false;
  const std::string_view ending = name.substr(name.size() - kEndingLength);
  const std::string_view stem = name.substr(0, name.size() - kEndingLength);
  return stem.ends_with(std::string(kSaveTemporaryMark) + ".") &&
         ending.find_first_not_of(kEndingChars) == std::string_view::npos;
}

bool remove_abandoned_temporary(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // Still the file that was locked: a writer may have made a new one under
  // the name meanwhile.
  const bool removed = is_abandoned(fd) && same_file(file, fd) && ::unlink(file.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::vector<std::filesystem::path> remove_abandoned_save_temporaries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (is_save_temporary_name(path.filename().string()) && remove_abandoned_temporary(path)) removed.push_back(path);
  }
  return removed;
}

std::string ReplaceFailure::text() const { return std::strerror(error_number); }

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view contents,
                                                 const ReplaceOptions& options) {
  OpenTemporary temporary;
  auto written = write_temporary(options, contents, temporary);
  if (written && ::rename(temporary.name.c_str(), target.c_str()) != 0) {
    written = std::unexpected(ReplaceFailure{Step::Rename, errno});
  }
  // Only a file this call made is removed: a failed open made none.
  if (!written && options.remove_temporary_on_failure && temporary.made) {
    ::unlink(temporary.name.c_str());
  }
  return written;
}

std::expected<void, ReplaceFailure> save_user_file(const std::filesystem::path& target, std::string_view contents) {
  if (is_special_file(target)) return write_in_place(target, contents);
  ReplaceOptions options;
  options.temporary = target.parent_path() / save_temporary_stem(target.filename());
  options.unique_temporary = true;
  return replace_file(target, contents, options);
}

}  // namespace platform
