// SPDX-License-Identifier: MIT
// Freezing a display: capture (XShm against XGetImage), PNG at the fast
// setting, Base64, and the way back (data-URL decode), at 1920×1080 and
// 3840×2160, with a memcpy of the frame for scale. Needs an X server at least
// 3840×2160, e.g.:
//   TARVIO_SCREEN=3840x2160x24 scripts/xsession build/release/bench/capture_bench
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <map>
#include <vector>

#include "velmora/logging.hpp"
#include "platform/gtk/screen_capture_x11.hpp"
#include "core/capture.hpp"
#include "core/image_codec.hpp"
#include "core/image_data.hpp"

namespace velmora::logging {
// Weak, so the benchmark links without a logger, and a normal definition wins if one is linked in.
__attribute__((weak)) void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}
}  // namespace velmora::logging

namespace {

using tarvio::core::image_codec::RgbaImage;

// Something like a desktop: a gradient wallpaper, flat window areas, title
// bars and rows of glyph-like noise, so the encoder sees realistic content.
RgbaImage desktop_picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::uint32_t seed = 7;
  // A linear congruential generator on wrapping 32-bit arithmetic. The fixed seed gives the same
  // picture in each run, which keeps timings and PNG sizes comparable. The shift drops the low
  // bits, which repeat with short periods.
  auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(std::size_t{y} * w + x) * 4];
      // Red runs from 40 to 99 across the width and green from 80 down the height to 169; at w =
      // 1920, x = 960 gives 40 + 30 = 70.
      p[0] = std::uint8_t(40 + x * 60 / w), p[1] = std::uint8_t(80 + y * 90 / h), p[2] = 160, p[3] = 255;
    }
  for (int win = 0; win < 6; ++win) {
    // Windows start in the upper left quarter but may reach past the edge: at w = 1920, wx can be
    // 959 and ww 1119, ending at 2078. The loops below therefore clamp to w and h.
    std::uint32_t wx = rnd() % (w / 2), wy = rnd() % (h / 2), ww = w / 3 + rnd() % (w / 4), wh = h / 3 + rnd() % (h / 4);
    for (std::uint32_t y = wy; y < std::min(h, wy + wh); ++y)
      for (std::uint32_t x = wx; x < std::min(w, wx + ww); ++x) {
        std::uint8_t* p = &image.rgba[(std::size_t{y} * w + x) * 4];
        bool title = y < wy + 30;
        // Body rows repeat every 22: 14 with glyphs, then 8 blank, with a margin of about 12
        // pixels on both sides.
        bool text_row = !title && ((y - wy) % 22) < 14 && x > wx + 12 && x < wx + ww - 12;
        std::uint8_t v = title ? 60 : 250;
        // About one pixel in five of a text row turns dark. The generator advances only inside
        // text rows, so changing the row layout changes all later windows too.
        if (text_row && (rnd() % 5 == 0)) v = std::uint8_t(rnd() % 120);
        p[0] = p[1] = p[2] = v;
      }
  }
  return image;
}

// Paints the picture as the root background so captures see it.
bool paint_root(const RgbaImage& image) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int screen = DefaultScreen(d);
  // A smaller screen would cut the picture off, so it is refused before anything is drawn.
  if (DisplayWidth(d, screen) < int(image.width) || DisplayHeight(d, screen) < int(image.height)) {
    XCloseDisplay(d);
    return false;
  }
  std::vector<std::uint8_t> bgrx(image.rgba.size());
  // Swaps red and blue: the image is sent as blue, green, red and an unused byte per pixel.
  for (std::size_t i = 0; i < bgrx.size(); i += 4)
    bgrx[i] = image.rgba[i + 2], bgrx[i + 1] = image.rgba[i + 1], bgrx[i + 2] = image.rgba[i], bgrx[i + 3] = 0;
  // The XImage points into bgrx without copying, so bgrx must outlive its use. The final 0 lets
  // Xlib work out the row length from the width and the 32-bit padding.
  XImage* ximage = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                reinterpret_cast<char*>(bgrx.data()), image.width, image.height, 32, 0);
  Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), image.width, image.height, DefaultDepth(d, screen));
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, ximage, 0, 0, 0, 0, image.width, image.height);
  XSetWindowBackgroundPixmap(d, RootWindow(d, screen), pixmap);
  // Setting a background does not repaint the window; the clear does. XSync then waits until the
  // server has handled it, so a capture made afterwards finds the picture.
  XClearWindow(d, RootWindow(d, screen));
  XSync(d, False);
  // XDestroyImage would free the pixel data too, but that memory belongs to the vector.
  ximage->data = nullptr;
  XDestroyImage(ximage);
  XFreeGC(d, gc);
  // The server keeps the pixmap for as long as the root window's background refers to it.
  XFreePixmap(d, pixmap);
  XCloseDisplay(d);
  return true;
}

// The inputs of the benchmarks for one size, each made from the one before: pixels, their PNG, and
// the PNG as a data URL.
struct Frame {
  RgbaImage picture;
  std::vector<std::uint8_t> png;
  std::string url;
};

// Builds a size's inputs on first use and keeps them, so callers fetch them before their timed
// loops. The width alone is the key, which works because height_for ties one height to each width.
// References stay valid as sizes are added, since a std::map does not move its elements.
const Frame& frame(std::uint32_t w, std::uint32_t h) {
  static std::map<std::uint32_t, Frame> frames;
  auto& f = frames[w];
  if (f.picture.rgba.empty()) {
    f.picture = desktop_picture(w, h);
    tarvio::core::image_codec::encode_png_into(f.picture.rgba.data(), w, h, {tarvio::core::image_codec::PngColour::Rgba, 0}, f.png);
    f.url = tarvio::core::image_data::png_data_url(f.png);
  }
  return f;
}

std::uint32_t height_for(std::int64_t width) { return width == 3840 ? 2160 : 1080; }

void BM_Memcpy(benchmark::State& state) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  const auto& src = frame(w, h).picture.rgba;
  // Filling the buffer touches its pages beforehand, so page faults are not timed as copying.
  std::vector<std::uint8_t> dst(src.size(), 1);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * src.size()));
}

// Shared body of both capture benchmarks; only the shm flag passed to the factory differs.
void capture_bench(benchmark::State& state, bool shm) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  // Painted once per process at the larger size, so the 1920 runs read its top left part. A
  // failure is remembered as well, and each later run is skipped.
  static bool painted = paint_root(desktop_picture(3840, 2160));
  if (!painted) {
    state.SkipWithError("needs an X server of at least 3840x2160 (TARVIO_SCREEN=3840x2160x24)");
    return;
  }
  auto capture = platform::create_x11_screen_capture(shm);
  std::vector<std::uint8_t> rgba;
  // An untimed first capture shows that capturing works and lets the loop start with a buffer
  // already used once.
  if (!capture->capture(0, 0, w, h, platform::ScreenCapture::OffScreen::Refuse, rgba)) {
    state.SkipWithError("capture failed");
    return;
  }
  for (auto _ : state) {
    auto ok = capture->capture(0, 0, w, h, platform::ScreenCapture::OffScreen::Refuse, rgba);
    benchmark::DoNotOptimize(ok);
  }
}
void BM_CaptureXShm(benchmark::State& state) { capture_bench(state, true); }
void BM_CaptureXGetImage(benchmark::State& state) { capture_bench(state, false); }

void BM_PngEncodeFast(benchmark::State& state) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  const auto& f = frame(w, h);
  std::vector<std::uint8_t> out;
  for (auto _ : state)
    tarvio::core::image_codec::encode_png_into(f.picture.rgba.data(), w, h,
                                         {tarvio::core::image_codec::PngColour::Rgba, unsigned(state.range(1))}, out);
  // The size after the last pass, to weigh against the time for each setting.
  state.counters["png_MB"] = double(out.size()) / 1e6;
}

void BM_Base64(benchmark::State& state) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  const auto& f = frame(w, h);
  std::string out;
  for (auto _ : state) {
    // The encoder appends, so without this the text would grow with each pass. clear() keeps the
    // capacity, sparing later passes the allocation.
    out.clear();
    tarvio::core::image_codec::base64_encode_append(f.png.data(), f.png.size(), out);
  }
  // Throughput counts the PNG bytes read, not the Base64 characters written, which are about a
  // third more.
  state.SetBytesProcessed(std::int64_t(state.iterations() * f.png.size()));
}

void BM_DataUrlDecode(benchmark::State& state) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  const auto& f = frame(w, h);
  for (auto _ : state) {
    auto image = tarvio::core::image_data::decode_png_data_url(f.url);
    benchmark::DoNotOptimize(image);
  }
}

// One display frozen end to end, as the snip worker does it.
class OneDisplay final : public platform::Monitors {
 public:
  explicit OneDisplay(std::int64_t w, std::int64_t h) : w_(w), h_(h) {}
  // One monitor at the origin in the benchmark's size, whatever the real screen layout, so a
  // freeze covers exactly w × h.
  std::vector<platform::MonitorRecord> enumerate() override { return {{"DISPLAY1", 0, 0, w_, h_, 96}}; }
  std::int64_t w_, h_;
};

void BM_FreezeDisplay(benchmark::State& state) {
  std::uint32_t w = std::uint32_t(state.range(0)), h = height_for(w);
  // Separate from the flag in capture_bench, so this benchmark also works when a filter runs it
  // alone.
  static bool painted = paint_root(desktop_picture(3840, 2160));
  if (!painted) {
    state.SkipWithError("needs an X server of at least 3840x2160");
    return;
  }
  OneDisplay monitors(w, h);
  auto screen = platform::create_x11_screen_capture(true);
  for (auto _ : state) {
    auto frozen = tarvio::core::capture::freeze_displays(monitors, *screen);
    // One monitor is reported, so any other count means its capture was lost.
    if (frozen.size() != 1) state.SkipWithError("freeze failed");
  }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureXShm)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureXGetImage)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
// The arguments are width, then encoder setting. UseRealTime goes by elapsed time instead of the
// main thread's CPU time.
BENCHMARK(BM_PngEncodeFast)->Args({1920, 1})->Args({1920, 0})->Args({3840, 1})->Args({3840, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataUrlDecode)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
// Elapsed time matters here because waiting for the X server uses none of this process's CPU time.
BENCHMARK(BM_FreezeDisplay)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
