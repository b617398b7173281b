// SPDX-License-Identifier: MIT
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace platform {

// Reads a whole regular file of at most limit bytes. A missing file is a success with an empty
// optional, unlike an empty file, which gives an empty text; other failures return a message. Once
// the file is open, problem holds the failure and leads to the one close at the end.
std::expected<std::optional<std::string>, std::string> read_regular_file(const std::filesystem::path& file,
                                                                         std::size_t limit) {
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(std::string(std::strerror(errno)));
  }
  const std::string too_large = fmt::format("larger than {} bytes", limit);
  std::string problem;
  struct stat info {};
  // Asks the open descriptor, not the path, so the check and the reads concern the same file even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    problem = too_large;
  }
  std::string text;
  while (problem.empty()) {
    char buffer[16 * 1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came; try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::strerror(errno);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (text.size() > limit) problem = too_large;
  }
  ::close(fd);
  if (!problem.empty()) return std::unexpected(std::move(problem));
  return std::optional<std::string>{std::move(text)};
}

}  // namespace platform
