// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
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

  // Copies the rectangle (physical pixels, virtual-screen coordinates) into
  // rgba as width × height × 4 bytes, rows top-down, R G B A with A = 255.
  // Parts outside the screen come back opaque black. rgba is resized, not
  // reallocated when it is already large enough. Fails with Unavailable when
  // no display connection can be had, Failed when the server refuses.
  virtual Result<void> capture(std::int64_t x, std::int64_t y, std::uint32_t width,
                               std::uint32_t height, std::vector<std::uint8_t>& rgba) = 0;

  // The mouse pointer on the whole screen, physical pixels, read on this
  // object's own connection: a capture worker never waits for the main loop
  // to learn it. Fails like capture().
  virtual Result<Position> pointer_position() = 0;
};

std::unique_ptr<ScreenCapture> create_screen_capture();

}  // namespace platform
