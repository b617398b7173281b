// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/error.hpp"
#include "platform/geometry.hpp"

namespace platform {

// A rectangle of the screen read in one request: the server answers it
// whole, so it is one moment of a changing screen. The pixels stay as they
// came; rows() hands out any of them as RGBA and may be called from several
// threads at once, so that encoders work straight from the grab, with no copy
// of the whole picture.
class ScreenGrab {
 public:
  ScreenGrab(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  virtual ~ScreenGrab() = default;
  ScreenGrab(const ScreenGrab&) = delete;
  ScreenGrab& operator=(const ScreenGrab&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Rows [first, first + count) into rgba, resized to count × width × 4
  // bytes: R G B A with A = 255, black where the rectangle left the screen.
  // The rows must lie in the grab. Any thread.
  virtual void rows(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) const = 0;

 private:
  std::uint32_t width_, height_;
};

// Reads screen pixels. One thread at a time may use an object: on X11 it holds
// its own connection and shared-memory segment, kept across calls because the
// first touch of fresh pages dominates a 4K capture.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // What becomes of the part of a rectangle that lies off the screen.
  enum class OffScreen {
    Black,   // opaque black: a region may reach past the screen's edge
    Refuse,  // the capture fails: a display's picture is all screen or nothing
  };

  // Copies the rectangle (physical pixels, virtual-screen coordinates) into
  // rgba as width × height × 4 bytes, rows top-down, R G B A with A = 255.
  // The screen's extent is asked for anew on every call, since a monitor
  // added or a mode changed at run time resizes it under a kept connection.
  // rgba is resized, not reallocated when it is already large enough. Fails
  // with Unavailable when no display connection can be had, Failed when the
  // server refuses or when off_screen is Refuse and part of the rectangle is
  // off the screen.
  Result<void> capture(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                       OffScreen off_screen, std::vector<std::uint8_t>& rgba);

  // The rectangle read from the screen in one request and kept as the
  // server sent it (see ScreenGrab), for a caller that works on it from
  // several threads. Off-screen parts and failures as in capture(). The grab
  // needs nothing more of this object and may outlive it.
  Result<std::unique_ptr<const ScreenGrab>> grab(std::int64_t x, std::int64_t y, std::uint32_t width,
                                                 std::uint32_t height, OffScreen off_screen);

  // Whether the rectangle lies whole on the screen as the server has it now,
  // without reading a pixel. Fails like capture().
  Result<bool> lies_on_screen(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height);

  // The mouse pointer on the whole screen, physical pixels, read on this
  // object's own connection: a capture worker never waits for the main loop
  // to learn it. Fails like capture().
  virtual Result<Position> pointer_position() = 0;

 protected:
  struct Extent {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
  };
  Result<void> capture_on(const Extent& screen, std::int64_t x, std::int64_t y, std::uint32_t width,
                          std::uint32_t height, OffScreen off_screen, std::vector<std::uint8_t>& rgba);
  // The screen as the server has it now.
  virtual Result<Extent> screen_extent_impl() = 0;
  // Fills rgba (already sized and, where the rectangle leaves the screen,
  // already black) with the on-screen part of the rectangle.
  virtual Result<void> capture_impl(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                                    const Extent& screen, std::vector<std::uint8_t>& rgba) = 0;
  // The grab of a rectangle that lies on the screen or where off-screen
  // parts are to be black. By default capture_impl's RGBA picture.
  virtual Result<std::unique_ptr<const ScreenGrab>> grab_impl(std::int64_t x, std::int64_t y, std::uint32_t width,
                                                              std::uint32_t height, const Extent& screen);
};

std::unique_ptr<ScreenCapture> create_screen_capture();

}  // namespace platform
