// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <cstdint>

#include "platform/error.hpp"
#include "platform/huge_page_buffer.hpp"

namespace platform::x11 {

// A rectangle of the root window of $DISPLAY's default screen, read with one
// GetImage request: width × height × 4 bytes, rows top-down, each pixel
// B G R X. The server answers the request whole, so the pixels are one moment
// of a changing screen. The rectangle must lie on the screen.
//
// Xlib and XCB would read the reply into memory of their own, fresh in a new
// process, where every page costs a fault on its first touch; here it goes
// straight into a HugePageBuffer, made ready while the server works on the
// request. So XCB only opens and authorises a connection of our own: the one
// request is written on its socket, the reply read from it, and the
// connection closed.
//
// Fails with Unavailable when no connection can be had or the screen's pixels
// are not 32-bit B G R X words (the caller reads through Xlib then), with
// Failed when the server refuses the request, the connection breaks or the
// memory cannot be had. Any
// thread.
Result<HugePageBuffer> read_root_bgrx(std::int64_t x, std::int64_t y, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace platform::x11
