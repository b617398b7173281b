// SPDX-License-Identifier: MIT
// The copy finish of a whole-display selection: data-URL decode, PNG encode
// for the sync queue, the clipboard write and the history record, as the
// snip_finish_copy command runs it on the main thread; BM_CopyRoad, the Copy
// of a long scrolling capture. The clipboard is the real X11 one, so run it
// in a session:
//   scripts/xsession build/release/bench/snip_finish_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "velmora/logging.hpp"
#include "platform/app.hpp"
#include "core/config.hpp"
#include "snip/snip.hpp"
#include "core/image_data.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"

namespace velmora::logging {
__attribute__((weak)) void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}
}  // namespace velmora::logging

namespace {

using tarvio::core::image_codec::RgbaImage;

// Only what the finish reaches: managed state and window lookups.
class BenchApp final : public platform::App {
 public:
  platform::StateRegistry& states() override { return states_; }
  platform::PluginRegistry& plugins() override { return plugins_; }
  platform::ThreadPool& async_pool() override { return pool_; }
  platform::ThreadPool& blocking_pool() override { return pool_; }
  platform::OwnedThreads& owned_threads() override { return owned_threads_; }
  std::shared_ptr<platform::Window> window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() override { return {}; }
  platform::Result<std::shared_ptr<platform::Window>> build_window(const platform::WindowOptions&) override {
    return platform::fail(platform::ErrorCode::Unavailable, "no windows");
  }
  platform::Result<void> emit(std::string_view, const nlohmann::json&) override { return {}; }
  platform::Result<void> emit_to(std::string_view, std::string_view, const nlohmann::json&) override { return {}; }
  platform::Result<std::filesystem::path> app_log_dir() override { return std::filesystem::path("."); }
  platform::Result<std::filesystem::path> resource_dir() override { return std::filesystem::path("."); }
  std::vector<std::string> args() override { return {}; }
  platform::Result<platform::Position> cursor_position() override { return platform::Position{}; }

 private:
  platform::StateRegistry states_;
  platform::PluginRegistry plugins_;
  platform::ThreadPool pool_{"bench", 1};
  platform::OwnedThreads owned_threads_{std::chrono::seconds(2)};
};

RgbaImage screen_like(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(std::size_t{y} * w + x) * 4];
      const bool text = (y % 22) < 14 && ((seed = seed * 1664525u + 1013904223u) >> 24) % 5 == 0;
      p[0] = text ? 20 : std::uint8_t(40 + x * 60 / w);
      p[1] = text ? 20 : std::uint8_t(80 + y * 90 / h);
      p[2] = text ? 20 : 160;
    }
  return image;
}

void BM_FinishCopy(benchmark::State& bench, std::uint32_t w, std::uint32_t h) {
  BenchApp app;
  app.states().manage(std::make_shared<tarvio::core::state::AppState>());
  app.states().manage(std::make_shared<tarvio::snip::SnipStateHolder>());
  app.states().manage(std::make_shared<tarvio::core::upload_queue::SyncStateHolder>());
  auto& controller = *app.states().state<tarvio::snip::SnipStateHolder>().controller;
  const auto bytes = *tarvio::core::image_data::encode_png(screen_like(w, h));
  const auto png = tarvio::core::PendingPng::ready(std::make_shared<const std::string>(bytes.begin(), bytes.end()));
  const std::string url = tarvio::core::image_data::png_data_url(bytes);
  for (auto _ : bench) {
    bench.PauseTiming();
    {
      std::lock_guard lock(controller.state->mutex);
      auto& s = controller.state->value;
      s.active = true;
      tarvio::snip::FrozenScreen frozen;
      frozen.displayId = 1;
      frozen.png = png;
      s.frozen_screens = {frozen};
    }
    bench.ResumeTiming();
    tarvio::snip::finish_snip_session(controller, app,
                                      tarvio::snip::FinishCopy{url, {0, 0, std::int64_t(w), std::int64_t(h)}, 1});
  }
}
BENCHMARK_CAPTURE(BM_FinishCopy, 1920x1080, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinishCopy, 3840x2160, 3840, 2160)->Unit(benchmark::kMillisecond);

// Something like a long web page: white paper, lines of glyph-like specks,
// every fifth block of 400 rows a coloured picture.
RgbaImage web_page(std::uint32_t w, std::uint32_t h) {
  RgbaImage page{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint32_t seed = 11;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t block = y / 400;
    for (std::uint32_t x = w / 10; x < w - w / 10; ++x) {
      std::uint8_t* p = &page.rgba[(std::size_t{y} * w + x) * 4];
      if (block % 5 == 3) {
        p[0] = std::uint8_t(x * 7 + block * 40), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t((x ^ y) & 0xff);
      } else if ((y % 24) < 15 && ((seed = seed * 1664525u + 1013904223u) >> 8) % 4 == 0) {
        p[0] = p[1] = p[2] = std::uint8_t((seed >> 16) % 90);
      }
    }
  }
  return page;
}

// The Copy of a finished 1,880 × 15,000 scrolling capture as
// scroll_copy_result runs it once the session's pixels are taken: one banded
// PNG encode, the pixels freed, the bytes handed to the snip session's end
// (sync queue, the real clipboard, history). Part 0 times the encode alone.
void BM_CopyRoad(benchmark::State& bench) {
  BenchApp app;
  app.states().manage(std::make_shared<tarvio::core::state::AppState>());
  app.states().manage(std::make_shared<tarvio::snip::SnipStateHolder>());
  app.states().manage(std::make_shared<tarvio::core::upload_queue::SyncStateHolder>());
  auto& controller = *app.states().state<tarvio::snip::SnipStateHolder>().controller;
  const RgbaImage page = web_page(1880, 15000);
  const bool whole = bench.range(0) == 1;
  for (auto _ : bench) {
    bench.PauseTiming();
    RgbaImage image = page;
    {
      std::lock_guard lock(controller.state->mutex);
      controller.state->value.active = true;
    }
    bench.ResumeTiming();
    auto png = tarvio::core::image_data::encode_png(image);
    if (!png) bench.SkipWithError("encode failed");
    if (!whole) continue;
    image = {};
    tarvio::snip::finish_snip_session(controller, app,
                                      tarvio::snip::FinishCopyPng{std::move(*png), {0, 0, 1880, 1000}, 1});
  }
}
BENCHMARK(BM_CopyRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
