// SPDX-License-Identifier: MIT
#include "platform/fake/capture_fakes.hpp"

#include <algorithm>

#include "platform/clipboard.hpp"
#include "platform/screen_capture.hpp"

namespace platform {
namespace fake {

// Stands in for monitors, screen capture, the window list and the clipboard, all backed by one
// in-memory desktop. Tests set fields on desktop(), and the fakes read them at each call, so a
// change takes effect on objects already created. The fakes take no lock around this shared state.
// Call reset between tests, since the desktop lives as long as the process.
FakeDesktop& desktop() {
  static FakeDesktop state;
  return state;
}

// Assigns into the same object, so references from desktop() stay valid and see the fresh state.
void reset() { desktop() = FakeDesktop{}; }

void fill_screen(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                 std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FakeDesktop& d = desktop();
  d.screen_x = x;
  d.screen_y = y;
  d.screen_width = width;
  d.screen_height = height;
  // Widened before multiplying, so a large screen does not overflow 32 bits. A 2 by 1 screen takes
  // 8 bytes.
  d.screen_rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < d.screen_rgba.size(); i += 4) {
    d.screen_rgba[i] = r;
    d.screen_rgba[i + 1] = g;
    d.screen_rgba[i + 2] = b;
    d.screen_rgba[i + 3] = 255;
  }
}

namespace {

class FakeMonitors final : public Monitors {
 public:
  std::vector<MonitorRecord> enumerate() override { return desktop().monitors; }
};

class FakeScreenCapture final : public ScreenCapture {
 protected:
  Result<Extent> screen_extent_impl() override {
    FakeDesktop& d = desktop();
    // Counted before the availability check, so refused attempts are included.
    ++d.captures;
    if (d.capture_unavailable) return fail(ErrorCode::Unavailable, "no display");
    return Extent{d.screen_x, d.screen_y, d.screen_width, d.screen_height};
  }

  Result<void> capture_impl(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                            const Extent&, std::vector<std::uint8_t>& rgba) override {
    FakeDesktop& d = desktop();
    // The test's callback is asked with the corner of the requested area, so chosen areas can fail
    // while others succeed.
    if (d.capture_fails_at && d.capture_fails_at(x, y)) return fail(ErrorCode::Failed, "capture refused");
    for (std::uint32_t row = 0; row < height; ++row) {
      for (std::uint32_t col = 0; col < width; ++col) {
        // Turns desktop coordinates into an offset in the stored image. With screen_x at -100 and
        // x at -90, the first column reads offset 10.
        std::int64_t sx = x + col - d.screen_x;
        std::int64_t sy = y + row - d.screen_y;
        // Pixels outside the screen are skipped and keep whatever the caller's buffer held.
        if (sx < 0 || sy < 0 || sx >= d.screen_width || sy >= d.screen_height) continue;
        // Four bytes per pixel, row by row: on a screen 4 wide, offset 1 in row 2 starts at byte
        // (2 * 4 + 1) * 4 = 36.
        const std::uint8_t* in = &d.screen_rgba[(std::size_t(sy) * d.screen_width + sx) * 4];
        std::uint8_t* out = &rgba[(std::size_t{row} * width + col) * 4];
        std::copy(in, in + 3, out);
        // The result is opaque whatever alpha the stored image has.
        out[3] = 255;
      }
    }
    return {};
  }

  Result<Position> pointer_position() override {
    const FakeDesktop& d = desktop();
    if (d.capture_unavailable || !d.pointer) return fail(ErrorCode::Unavailable, "no pointer");
    return *d.pointer;
  }
};

class FakeWindowList final : public WindowList {
 public:
  std::vector<WindowFacts> top_level_windows(std::size_t limit) override {
    const auto& all = desktop().windows;
    // The limit is capped at the list size, so the end iterator stays within the list.
    return {all.begin(), all.begin() + std::min(limit, all.size())};
  }
};

class FakeClipboard final : public Clipboard {
 public:
  Result<void> write_png(std::vector<std::uint8_t> png) override {
    FakeDesktop& d = desktop();
    d.clipboard_png = std::move(png);
    // A write replaces the whole content, so the other formats are emptied and a later read cannot
    // find stale data.
    d.clipboard_text.reset();
    d.clipboard_uris.reset();
    ++d.clipboard_writes;
    return {};
  }
  Result<void> write_text(std::string text) override {
    FakeDesktop& d = desktop();
    d.clipboard_text = std::move(text);
    d.clipboard_png.reset();
    d.clipboard_uris.reset();
    ++d.clipboard_writes;
    return {};
  }
  Result<void> clear() override {
    FakeDesktop& d = desktop();
    d.clipboard_png.reset();
    d.clipboard_text.reset();
    d.clipboard_uris.reset();
    // Clearing counts as a write too.
    ++d.clipboard_writes;
    return {};
  }
  // An absent format is a successful read of an empty optional, not an error.
  Result<std::optional<std::vector<std::uint8_t>>> read_png() override { return desktop().clipboard_png; }
  Result<std::optional<std::string>> read_text() override { return desktop().clipboard_text; }
  Result<std::optional<std::vector<std::string>>> read_uri_list() override {
    return desktop().clipboard_uris;
  }
  Result<bool> hand_off_before_exit(std::chrono::seconds) override { return false; }
};

}  // namespace
}  // namespace fake

std::unique_ptr<Monitors> create_monitors() { return std::make_unique<fake::FakeMonitors>(); }
std::unique_ptr<ScreenCapture> create_screen_capture() {
  return std::make_unique<fake::FakeScreenCapture>();
}
std::unique_ptr<WindowList> create_window_list() { return std::make_unique<fake::FakeWindowList>(); }
std::unique_ptr<Clipboard> create_clipboard() { return std::make_unique<fake::FakeClipboard>(); }

}  // namespace platform
