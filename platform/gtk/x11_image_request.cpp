// SPDX-License-Identifier: MIT
#include "platform/gtk/x11_image_request.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace platform::x11 {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Whether the screen sends its pixels as 32-bit words whose bytes are B G R X
// in that order: a true-colour visual with 8 bits a channel, words of 32 bits
// with no padding between rows, least significant byte first.
bool sends_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool words = false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
    if (format.data->depth == screen->root_depth)
      words = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
  }
  if (!words) return false;
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
    for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
      const xcb_visualtype_t& v = *visual.data;
      if (v.visual_id != screen->root_visual) continue;
      return v._class == XCB_VISUAL_CLASS_TRUE_COLOR && v.red_mask == 0xff0000 && v.green_mask == 0xff00 &&
             v.blue_mask == 0xff;
    }
  }
  return false;
}

// XCB keeps its socket non-blocking: these wait for it in poll.
bool wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  while (true) {
    const int n = poll(&ready, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Moves `size` bytes through the socket, one `step` (a send or a read of at
// most the bytes left, at `done` bytes in) after another; `ready` is what the
// socket must be for the next step when it would block. False when the
// connection closed or broke.
template <typename Step>
bool transfer_all(int fd, short ready, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done, size - done);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, ready)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // A server gone away is a failure, not a SIGPIPE.
  return transfer_all(fd, POLLOUT, size,
                      [&](std::size_t done, std::size_t left) { return send(fd, data + done, left, MSG_NOSIGNAL); });
}

bool read_all(int fd, std::uint8_t* data, std::size_t size) {
  return transfer_all(fd, POLLIN, size, [&](std::size_t done, std::size_t left) { return read(fd, data + done, left); });
}

bool skip(int fd, std::size_t size) {
  std::array<std::uint8_t, 256> scratch;
  while (size > 0) {
    const std::size_t piece = std::min(size, scratch.size());
    if (!read_all(fd, scratch.data(), piece)) return false;
    size -= piece;
  }
  return true;
}

const xcb_screen_t* default_screen(const xcb_setup_t* setup, int number) {
  auto screen = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < number && screen.rem; ++i) xcb_screen_next(&screen);
  return screen.rem ? screen.data : nullptr;
}

}  // namespace

Result<HugePageBuffer> read_root_bgrx(std::int64_t x, std::int64_t y, std::uint32_t width,
                                     std::uint32_t height) {
  // The protocol's coordinates are 16-bit.
  if (x < 0 || y < 0 || x > INT16_MAX || y > INT16_MAX || width == 0 || height == 0 || width > UINT16_MAX ||
      height > UINT16_MAX)
    return fail(ErrorCode::InvalidArgument, "rectangle out of the protocol's range");
  int screen_number = 0;
  Connection connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get())) return fail(ErrorCode::Unavailable, "cannot open the X display");
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  const xcb_screen_t* screen = default_screen(setup, screen_number);
  if (screen == nullptr) return fail(ErrorCode::Unavailable, "no such X screen");
  if (!sends_bgrx(setup, screen)) return fail(ErrorCode::Unavailable, "the screen's pixels are not 32-bit B G R X");

  // The first request on the connection: its reply carries sequence number 1.
  xcb_get_image_request_t request{};
  request.major_opcode = XCB_GET_IMAGE;
  request.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
  request.length = sizeof(request) / 4;
  request.drawable = screen->root;
  request.x = std::int16_t(x);
  request.y = std::int16_t(y);
  request.width = std::uint16_t(width);
  request.height = std::uint16_t(height);
  request.plane_mask = ~std::uint32_t{0};
  const int fd = xcb_get_file_descriptor(connection.get());
  const auto broke = [] { return fail(ErrorCode::Failed, "the X connection broke during GetImage"); };
  if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(&request), sizeof(request))) return broke();

  // The memory is made ready while the server prepares its answer.
  const std::size_t bytes = std::size_t{width} * height * 4;
  HugePageBuffer out(bytes);
  if (out.data() == nullptr) return fail(ErrorCode::Failed, "no memory for the screen's pixels");
  while (true) {
    std::array<std::uint8_t, 32> head;
    if (!read_all(fd, head.data(), head.size())) return broke();
    const std::uint8_t type = head[0] & 0x7f;  // the high bit marks a sent event
    if (type == 0) return fail(ErrorCode::Failed, fmt::format("the X server refused GetImage (error {})", head[1]));
    if (type == XCB_GE_GENERIC) {
      // Events nobody asked for (a changed keyboard mapping goes to every
      // client) may come first; a generic one carries more bytes.
      std::uint32_t more = 0;
      std::memcpy(&more, head.data() + 4, sizeof(more));
      if (!skip(fd, std::size_t{more} * 4)) return broke();
      continue;
    }
    if (type != 1) continue;
    static_assert(sizeof(xcb_get_image_reply_t) == 32);
    xcb_get_image_reply_t reply;
    std::memcpy(&reply, head.data(), sizeof(reply));
    if (reply.sequence != 1 || std::size_t{reply.length} * 4 != bytes || reply.depth != screen->root_depth)
      return fail(ErrorCode::Failed, "the X server's GetImage reply has another shape");
    if (!read_all(fd, out.data(), bytes)) return broke();
    return out;
  }
}

}  // namespace platform::x11
