// SPDX-License-Identifier: MIT
#include "platform/shared_pixels.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

std::size_t bytes_of(std::uint32_t width, std::uint32_t height) { return std::size_t{width} * height * 4; }

}  // namespace

SharedPixels::Blank::~Blank() {
  if (memory_ != nullptr) munmap(memory_, bytes_of(width_, height_));
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<SharedPixels::Blank> SharedPixels::make_blank(std::uint32_t width, std::uint32_t height) {
  const std::size_t bytes = bytes_of(width, height);
  if (bytes == 0) return nullptr;
  const int fd = memfd_create("tarvio-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  void* memory = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
    memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  // Mapped is not yet touched: each page's first write is the dear part.
  std::memset(memory, 0, bytes);
  return std::unique_ptr<Blank>(new Blank(fd, memory, width, height));
}

std::shared_ptr<const SharedPixels> SharedPixels::fill(std::unique_ptr<Blank> blank, const std::uint8_t* rgba,
                                                       std::uint32_t width, std::uint32_t height) {
  if (rgba == nullptr || bytes_of(width, height) == 0) return nullptr;
  if (!blank || blank->width_ != width || blank->height_ != height) blank = make_blank(width, height);
  if (!blank) return nullptr;
  std::memcpy(blank->memory_, rgba, bytes_of(width, height));
  munmap(std::exchange(blank->memory_, nullptr), bytes_of(width, height));
  // Nothing changes it any more, its size included: a page that reads it
  // never finds its end gone or its pixels moving.
  if (fcntl(blank->fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return nullptr;
  return std::shared_ptr<const SharedPixels>(new SharedPixels(std::exchange(blank->fd_, -1), width, height));
}

SharedPixels::~SharedPixels() { ::close(fd_); }

}  // namespace platform
