// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A picture's RGBA rows (4 bytes a pixel, top down, no padding) in an
// anonymous memory file that the program's page processes read by its
// descriptor (Window::share_pixels): a page paints the frozen screen from
// them without decoding an image. Sealed once filled: neither its pixels nor
// its size change afterwards. Any thread.
class SharedPixels {
 public:
  // A file for width × height pixels, not yet filled, its memory touched
  // once. The first touches of fresh memory cost far more than the copy that
  // fills it (some 70 ms against 3 for a 4K screen), so a caller that knows
  // the size early makes it on another thread meanwhile. Move-only.
  class Blank {
   public:
    ~Blank();
    Blank(const Blank&) = delete;
    Blank& operator=(const Blank&) = delete;

   private:
    friend class SharedPixels;
    Blank(int fd, void* memory, std::uint32_t width, std::uint32_t height)
        : fd_(fd), memory_(memory), width_(width), height_(height) {}
    int fd_;
    void* memory_;
    std::uint32_t width_;
    std::uint32_t height_;
  };

  // Null when the system gives no such file or memory for it.
  static std::unique_ptr<Blank> make_blank(std::uint32_t width, std::uint32_t height);
  // The rows copied into blank, when it was made for this size, else into a
  // new file. Null when there is nothing to share or no file for it.
  static std::shared_ptr<const SharedPixels> fill(std::unique_ptr<Blank> blank, const std::uint8_t* rgba,
                                                  std::uint32_t width, std::uint32_t height);
  static std::shared_ptr<const SharedPixels> from_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                       std::uint32_t height) {
    return fill(nullptr, rgba, width, height);
  }
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  int fd() const { return fd_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t size() const { return std::size_t{width_} * height_ * 4; }

 private:
  SharedPixels(int fd, std::uint32_t width, std::uint32_t height) : fd_(fd), width_(width), height_(height) {}
  int fd_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace platform
