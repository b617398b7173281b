// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The display server's own copy of a picture (X11: a pixmap of depth 24 on
// a connection kept for these copies), freed when it goes. Any thread.
class ServerPicture {
 public:
  virtual ~ServerPicture() = default;
  virtual unsigned long pixmap() const = 0;
};

// A picture a window paints natively under its page (Window::set_backdrop):
// one 32-bit word per pixel, 0x00RRGGBB, rows top down without padding — the
// layout an X server and cairo paint without converting. Made on any thread
// from RGBA rows and never changed afterwards. Its buffer goes back to a small
// pool when the last holder lets go, so the next frame of the same size
// touches no fresh memory pages.
class Backdrop {
 public:
  static std::shared_ptr<const Backdrop> from_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                   std::uint32_t height);
  ~Backdrop();
  // The pooled buffers give their pages back until a frame takes them
  // (release_idle_pages).
  static void release_pooled_pages();
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::uint32_t* pixels() const { return pixels_.data(); }

  // Hands the pixels to the display server now, off the main loop, so that
  // a window that shows them later only copies them there (see
  // ServerPicture), and waits until the server holds them; once. Does
  // nothing where there is no display server. Any thread but the main one.
  // (Defined by the platform's implementation.)
  void upload() const;
  // The server's copy: null before upload(), or where it could not be made.
  // Any thread.
  const ServerPicture* server_picture() const;

 private:
  Backdrop(std::vector<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height)
      : pixels_(std::move(pixels)), width_(width), height_(height) {}
  std::vector<std::uint32_t> pixels_;
  std::uint32_t width_;
  std::uint32_t height_;
  mutable std::mutex server_mutex_;
  mutable bool uploaded_ = false;
  mutable std::unique_ptr<ServerPicture> server_;
};

}  // namespace platform
