// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "platform/geometry.hpp"

namespace platform {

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

  // capture() for one picture read in many pieces: the screen's extent is
  // asked for on the first piece only, which saves a round trip per piece.
  Result<void> capture_piece(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                             OffScreen off_screen, std::vector<std::uint8_t>& rgba);

  // Whether the rectangle lies whole on the screen as the server has it now,
  // without reading a pixel. Fails like capture().
  Result<bool> lies_on_screen(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height);

  // A picture read in pieces shows one moment only when nothing was drawn
  // in it between the first piece and the last. watch_changes() has the
  // server note, from now on, every drawing on the screen for this object's
  // connection; changed_since_watch() answers whether any of it touched the
  // rectangle, true also when that cannot be told (no watch, no DAMAGE
  // extension, no connection): the caller then reads the picture in one
  // request instead.
  virtual void watch_changes() {}
  virtual bool changed_since_watch(std::int64_t, std::int64_t, std::uint32_t, std::uint32_t) { return true; }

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

 private:
  std::optional<Extent> piece_extent_;
};

std::unique_ptr<ScreenCapture> create_screen_capture();

}  // namespace platform
