// SPDX-License-Identifier: MIT
// Scrolling capture's per-frame work on one core: the offset estimator at
// 1920×1080 and 3840×2160 (a plain move, a move with a blinking caret in the
// overlap, frames that match nothing), the preview, and a whole step of the
// engine at 1080p: a fresh frame buffer as the capture hands it over,
// estimate, append, preview data URL.
//   build/release/bench/frame_stitcher_bench --benchmark_min_time=1
// The engine's frames with the region read from the X server (BM_CaptureRegion,
// BM_EngineFrame: the frame rate while the content moves; BM_CapturedStep: the
// longest step, with the preview) need a screen of at least 3840 × (2160 + 180),
// e.g.:
//   TARVIO_SCREEN=3840x2400x24 scripts/xsession build/release/bench/frame_stitcher_bench
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/screen_capture.hpp"
#include "platform/gtk/screen_capture_x11.hpp"
#include "core/image_data.hpp"
#include "scroll/frame_stitcher.hpp"
#include "scroll/stitch_delivery.hpp"

namespace {

using tarvio::scroll::RgbaFrame;

constexpr std::uint32_t kScroll = 180;  // rows a few wheel notches move

// Something like a long web page: white paper, lines of glyph-like noise,
// headings and the odd coloured picture, so bands differ as real ones do.
RgbaFrame web_page(std::uint32_t width, std::uint32_t height) {
  RgbaFrame page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  std::uint32_t seed = 11;
  auto rnd = [&] { return (seed = seed * 1664525U + 1013904223U) >> 8; };
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t block = y / 400;
    const bool picture = block % 5 == 3;
    const bool text_row = (y % 24) < 15;
    for (std::uint32_t x = width / 10; x < width - width / 10; ++x) {
      std::uint8_t* p = &page.rgba[(std::size_t{y} * width + x) * 4];
      if (picture) {
        p[0] = std::uint8_t(x * 7 + block * 40), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t((x ^ y) & 0xff);
      } else if (text_row && rnd() % 4 == 0) {
        p[0] = p[1] = p[2] = std::uint8_t(rnd() % 90);
      }
    }
  }
  return page;
}

RgbaFrame window_of(const RgbaFrame& page, std::uint32_t top, std::uint32_t height) {
  const std::size_t row = std::size_t{page.width} * 4;
  RgbaFrame frame{page.width, height, std::vector<std::uint8_t>(row * height)};
  std::memcpy(frame.rgba.data(), page.rgba.data() + top * row, frame.rgba.size());
  return frame;
}

struct FramePair {
  RgbaFrame previous;
  RgbaFrame current;
};

const FramePair& frames_of(std::uint32_t width, std::uint32_t height) {
  static std::vector<std::pair<std::uint64_t, FramePair>> cache;
  const std::uint64_t key = std::uint64_t{width} << 32 | height;
  for (const auto& [k, pair] : cache)
    if (k == key) return pair;
  const RgbaFrame page = web_page(width, height + 2 * kScroll);
  cache.push_back({key, {window_of(page, 100, height), window_of(page, 100 + kScroll, height)}});
  return cache.back().second;
}

// A dark caret, 2 × 18 pixels, in the middle of the frame.
RgbaFrame with_caret(RgbaFrame frame) {
  for (std::uint32_t y = frame.height / 2; y < frame.height / 2 + 18; ++y) {
    for (std::uint32_t x = frame.width / 2; x < frame.width / 2 + 2; ++x) {
      std::uint8_t* p = &frame.rgba[(std::size_t{y} * frame.width + x) * 4];
      p[0] = p[1] = p[2] = 0;
    }
  }
  return frame;
}

// A screen that has nothing in common with the page.
RgbaFrame noise(std::uint32_t width, std::uint32_t height) {
  RgbaFrame frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  std::uint32_t seed = 5;
  for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
    seed = seed * 1664525U + 1013904223U;
    frame.rgba[i] = std::uint8_t(seed >> 24), frame.rgba[i + 1] = std::uint8_t(seed >> 16);
    frame.rgba[i + 2] = std::uint8_t(seed >> 8);
  }
  return frame;
}

enum Pair { kMoved, kCaret, kUnrelated };

void BM_Estimate(benchmark::State& state) {
  const auto width = std::uint32_t(state.range(1)), height = std::uint32_t(state.range(2));
  const FramePair& pair = frames_of(width, height);
  RgbaFrame previous = pair.previous;
  std::uint64_t expected = kScroll;
  if (state.range(0) == kCaret) previous = with_caret(std::move(previous));
  if (state.range(0) == kUnrelated) previous = noise(width, height), expected = 0;
  const tarvio::scroll::OffsetSearchParams params;
  for (auto _ : state) {
    auto estimate = tarvio::scroll::estimate_scroll_offset(previous, pair.current, params);
    if (estimate.found != (expected != 0) || estimate.shift != expected) state.SkipWithError("wrong estimate");
    benchmark::DoNotOptimize(estimate);
  }
}
BENCHMARK(BM_Estimate)
    ->ArgNames({"pair", "w", "h"})
    ->ArgsProduct({{kMoved, kCaret, kUnrelated}, {1920}, {1080}})
    ->ArgsProduct({{kMoved, kCaret, kUnrelated}, {3840}, {2160}})
    ->Unit(benchmark::kMillisecond);

void BM_RowSignatures(benchmark::State& state) {
  const FramePair& pair = frames_of(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(tarvio::scroll::row_signatures(pair.current));
}
BENCHMARK(BM_RowSignatures)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The preview's block means alone, and with its PNG data URL.
void BM_DownscaleForPreview(benchmark::State& state) {
  const RgbaFrame page = web_page(1920, std::uint32_t(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvio::scroll::downscale_rgba(page.rgba.data(), page.rgba.size(), page.width, page.height));
  }
}
BENCHMARK(BM_DownscaleForPreview)->Arg(1080)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);

// The preview of a 1920-wide capture that has grown to the given height.
void BM_StitchedThumbnail(benchmark::State& state) {
  const auto rows = std::uint32_t(state.range(0));
  const RgbaFrame page = web_page(1920, rows);
  auto image = tarvio::scroll::StitchedImage::create(page, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarvio::scroll::stitched_thumbnail(image));
}
BENCHMARK(BM_StitchedThumbnail)->Arg(1080)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);

// One engine step at 1080p on a capture already `rows` tall. The stitched
// image is put back to its size between iterations (not timed).
void BM_Step1080p(benchmark::State& state) {
  const auto rows = std::uint32_t(state.range(0));
  const FramePair& pair = frames_of(1920, 1080);
  auto image = tarvio::scroll::StitchedImage::create(web_page(1920, rows), {});
  image.previous = pair.previous;
  const std::size_t size_before = image.pixels.size();
  image.pixels.reserve(size_before + std::size_t{1920} * 4 * kScroll);
  const tarvio::scroll::OffsetSearchParams params;
  for (auto _ : state) {
    // What the capture hands over: a new buffer filled with the region.
    RgbaFrame frame{1920, 1080, std::vector<std::uint8_t>(pair.current.rgba.size())};
    std::memcpy(frame.rgba.data(), pair.current.rgba.data(), frame.rgba.size());
    const auto estimate = tarvio::scroll::estimate_scroll_offset(image.previous, frame, params);
    if (tarvio::scroll::append_frame_rows(image, frame, estimate.shift).kind != tarvio::scroll::AppendKind::Appended)
      state.SkipWithError("append failed");
    RgbaFrame old = std::exchange(image.previous, std::move(frame));
    benchmark::DoNotOptimize(tarvio::scroll::stitched_thumbnail(image));
    state.PauseTiming();
    image.pixels.resize(size_before);
    image.previous = std::move(old);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Step1080p)->Arg(1080)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);

// The page as the root window's background, so a region read at row r shows
// the page from row r: reading at row 0 and then at row kScroll is a scroll
// by kScroll rows. False without an X server of at least the page's size.
bool page_on_root(const RgbaFrame& page) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const int screen = DefaultScreen(d);
  const bool fits = DisplayWidth(d, screen) >= int(page.width) && DisplayHeight(d, screen) >= int(page.height);
  if (fits) {
    std::vector<std::uint8_t> bgrx(page.rgba.size());
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
      bgrx[i] = page.rgba[i + 2], bgrx[i + 1] = page.rgba[i + 1], bgrx[i + 2] = page.rgba[i];
    }
    const Window root = RootWindow(d, screen);
    XImage* picture = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                   reinterpret_cast<char*>(bgrx.data()), page.width, page.height, 32, 0);
    const Pixmap pixmap = XCreatePixmap(d, root, page.width, page.height, DefaultDepth(d, screen));
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, picture, 0, 0, 0, 0, page.width, page.height);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XSync(d, False);
    picture->data = nullptr;  // bgrx owns the bytes
    XDestroyImage(picture);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
  }
  XCloseDisplay(d);
  return fits;
}

bool root_shows_page(benchmark::State& state) {
  static const bool painted = page_on_root(web_page(3840, 2160 + kScroll));
  if (!painted) state.SkipWithError("needs an X server of at least 3840x2340 (TARVIO_SCREEN=3840x2400x24)");
  return painted;
}

// The region at row y into `frame`, whose buffer is reused as the engine
// reuses the buffers of frames it let go of.
bool capture_into(platform::ScreenCapture& screen, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                  RgbaFrame& frame) {
  frame.width = width, frame.height = height;
  return screen.capture(0, y, width, height, platform::ScreenCapture::OffScreen::Black, frame.rgba).has_value();
}

// The region read alone, for the share of the step it takes.
void BM_CaptureRegion(benchmark::State& state) {
  const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
  if (!root_shows_page(state)) return;
  auto screen = platform::create_x11_screen_capture(true);
  RgbaFrame frame;
  // The shared-memory segment and the buffer are made once, as in the engine.
  if (!capture_into(*screen, 0, width, height, frame)) state.SkipWithError("capture failed");
  for (auto _ : state) {
    if (!capture_into(*screen, kScroll, width, height, frame)) state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(frame.rgba.data());
  }
}
BENCHMARK(BM_CaptureRegion)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of the engine while the content moves: the region read from the X
// server and matched with the previous frame. Its inverse is the frame rate
// the engine reaches.
void BM_EngineFrame(benchmark::State& state) {
  const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
  if (!root_shows_page(state)) return;
  auto screen = platform::create_x11_screen_capture(true);
  RgbaFrame previous, frame;
  if (!capture_into(*screen, 0, width, height, previous)) {
    state.SkipWithError("capture failed");
    return;
  }
  const tarvio::scroll::OffsetSearchParams params;
  for (auto _ : state) {
    if (!capture_into(*screen, kScroll, width, height, frame)) {
      state.SkipWithError("capture failed");
      break;
    }
    const auto estimate = tarvio::scroll::estimate_scroll_offset(previous, frame, params);
    if (!estimate.found || estimate.shift != kScroll) {
      state.SkipWithError("offset not found");
      break;
    }
  }
}
BENCHMARK(BM_EngineFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest step of the engine on a real screen, for a w × h region on a
// capture already `rows` tall: read the region, match it, append, and make
// the preview data URL (which the engine makes at most every 100 ms). Between
// iterations (not timed) the stitched image is put back to its size.
void BM_CapturedStep(benchmark::State& state) {
  const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
  const auto rows = std::uint32_t(state.range(2));
  if (!root_shows_page(state)) return;
  auto screen = platform::create_x11_screen_capture(true);
  auto image = tarvio::scroll::StitchedImage::create(web_page(width, rows), {});
  if (!capture_into(*screen, 0, width, height, image.previous)) {
    state.SkipWithError("capture failed");
    return;
  }
  const std::size_t size_before = image.pixels.size();
  const tarvio::scroll::OffsetSearchParams params;
  RgbaFrame frame;
  for (auto _ : state) {
    if (!capture_into(*screen, kScroll, width, height, frame)) {
      state.SkipWithError("capture failed");
      break;
    }
    const auto estimate = tarvio::scroll::estimate_scroll_offset(image.previous, frame, params);
    if (!estimate.found || estimate.shift != kScroll) {
      state.SkipWithError("offset not found");
      break;
    }
    if (tarvio::scroll::append_frame_rows(image, frame, estimate.shift).kind != tarvio::scroll::AppendKind::Appended) {
      state.SkipWithError("append failed");
      break;
    }
    benchmark::DoNotOptimize(tarvio::scroll::stitched_thumbnail(image));
    state.PauseTiming();
    image.pixels.resize(size_before);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CapturedStep)
    ->ArgNames({"w", "h", "rows"})
    ->Args({1920, 1080, 1080})
    ->Args({1920, 1080, 15000})
    ->Args({3840, 2160, 2160})
    ->Args({3840, 2160, 7500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
