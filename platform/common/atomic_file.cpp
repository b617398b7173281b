// SPDX-License-Identifier: MIT
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

using Step = ReplaceFailure::Step;

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, ReplaceFailure> write_temporary(const ReplaceOptions& options, std::string_view contents) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(options.temporary.c_str(), flags, options.mode.value_or(0644));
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

}  // namespace

std::string ReplaceFailure::text() const { return std::strerror(error_number); }

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view contents,
                                                 const ReplaceOptions& options) {
  auto written = write_temporary(options, contents);
  if (written && ::rename(options.temporary.c_str(), target.c_str()) != 0) {
    written = std::unexpected(ReplaceFailure{Step::Rename, errno});
  }
  if (!written && options.remove_temporary_on_failure && written.error().step != Step::Open) {
    ::unlink(options.temporary.c_str());
  }
  return written;
}

}  // namespace platform
