// SPDX-License-Identifier: MIT
#include "platform/screen_capture.hpp"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The screen's numbers come from the display server and the size is 32-bit,
// so only x and y (any caller's) stand alone in a comparison.
bool on_screen(std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh, std::int64_t x, std::int64_t y,
               std::int64_t w, std::int64_t h) {
  // The rectangle may touch the right and bottom edges: with sx 0, sw 1920 and w 100, x may run
  // from 0 to 1820. Forming x + w instead could overflow for a huge x. A rectangle wider than the
  // screen never fits: w 2000 would need x to be at most -80 and at least 0.
  return x >= sx && y >= sy && x <= sx + sw - w && y <= sy + sh - h;
}

// Alpha is 255, so the black is opaque; zeroed bytes would be transparent.
void fill_black(std::vector<std::uint8_t>& rgba) {
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) std::memcpy(&rgba[i], kBlack, 4);
}

// A grab held as RGBA, as capture() makes it.
class RgbaGrab final : public ScreenGrab {
 public:
  RgbaGrab(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : ScreenGrab(width, height), rgba_(std::move(rgba)) {}
  // first + count must not exceed the height, as the range is taken straight from rgba_. With
  // width 100, first 2 and count 3, bytes 800 up to 2000 are copied, replacing what the caller's
  // buffer held.
  void rows(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) const override {
    const std::size_t row_bytes = std::size_t{width()} * 4;
    const auto begin = rgba_.begin() + std::ptrdiff_t(first * row_bytes);
    rgba.assign(begin, begin + std::ptrdiff_t(count * row_bytes));
  }

 private:
  std::vector<std::uint8_t> rgba_;
};

}  // namespace

// An error means the screen's extent could not be had, which is not the same as false.
Result<bool> ScreenCapture::lies_on_screen(std::int64_t x, std::int64_t y, std::uint32_t width,
                                           std::uint32_t height) {
  auto screen = screen_extent_impl();
  if (!screen) return std::unexpected(screen.error());
  return on_screen(screen->x, screen->y, screen->width, screen->height, x, y, width, height);
}

Result<void> ScreenCapture::capture(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                                    OffScreen off_screen, std::vector<std::uint8_t>& rgba) {
  // The extent is fetched once and handed on, so the check and the capture work with the same
  // screen size.
  auto screen = screen_extent_impl();
  if (!screen) return std::unexpected(screen.error());
  return capture_on(*screen, x, y, width, height, off_screen, rgba);
}

Result<std::unique_ptr<const ScreenGrab>> ScreenCapture::grab(std::int64_t x, std::int64_t y, std::uint32_t width,
                                                             std::uint32_t height, OffScreen off_screen) {
  auto screen = screen_extent_impl();
  if (!screen) return std::unexpected(screen.error());
  // Refused here because grab_impl is not told the caller's choice and captures with
  // OffScreen::Black.
  if (off_screen == OffScreen::Refuse && !on_screen(screen->x, screen->y, screen->width, screen->height, x, y, width, height))
    return fail(ErrorCode::Failed, "rectangle lies off the screen");
  return grab_impl(x, y, width, height, *screen);
}

// Captures the whole rectangle at once; the grab then serves its rows from that copy and does not
// go back to the screen.
Result<std::unique_ptr<const ScreenGrab>> ScreenCapture::grab_impl(std::int64_t x, std::int64_t y,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  const Extent& screen) {
  std::vector<std::uint8_t> rgba;
  if (auto captured = capture_on(screen, x, y, width, height, OffScreen::Black, rgba); !captured)
    return std::unexpected(captured.error());
  return std::make_unique<RgbaGrab>(width, height, std::move(rgba));
}

Result<void> ScreenCapture::capture_on(const Extent& screen, std::int64_t x, std::int64_t y, std::uint32_t width,
                                       std::uint32_t height, OffScreen off_screen, std::vector<std::uint8_t>& rgba) {
  const bool whole = on_screen(screen.x, screen.y, screen.width, screen.height, x, y, width, height);
  // A picture that is black only because the rectangle left the screen is
  // not a picture of the display.
  if (!whole && off_screen == OffScreen::Refuse) return fail(ErrorCode::Failed, "rectangle lies off the screen");
  // Widened before multiplying, so the product is not cut to 32 bits; 100 by 50 pixels take 20000
  // bytes.
  rgba.resize(std::size_t{width} * height * 4);
  // resize keeps the old bytes of a reused buffer. Blackening first means that whatever
  // capture_impl leaves unwritten is black and not part of an earlier picture.
  if (!whole) fill_black(rgba);
  return capture_impl(x, y, width, height, screen, rgba);
}

}  // namespace platform
