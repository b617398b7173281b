// SPDX-License-Identifier: MIT
#include "ocr/ocr_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvio::ocr::files {

// Reads a file through POSIX calls and puts errno values into words; read_whole_file hands back
// the number that system_error_text can turn into text.
std::string system_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it got any data, so it is tried again.
      if (errno == EINTR) continue;
      // close may change errno, so it is saved first.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace tarvio::ocr::files
