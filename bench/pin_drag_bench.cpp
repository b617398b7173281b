// SPDX-License-Identifier: MIT
// Dragging one 3840×2160 pin: each pointer step is a move command on the
// main thread, which patches the store and asks for a push; the push
// serializes the snapshot and hands it to the page. Pushes are coalesced:
// steps that arrive while one is pending join it, and after the first push a
// pin carries only what changed, so a move sends no picture. "push_move" is
// the main-loop time of the push after one step (the stall a drag causes per
// frame), "push_picture" that of a push with the picture (a new page or a
// new picture); "drag_step/N" runs N steps per main-loop turn and counts the
// pushes that go out and those that carried the picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "core/image_codec.hpp"
#include "pin/pin_commands.hpp"
#include "pin/pin_host.hpp"
#include "pin/pin_push.hpp"
#include "pin/pin_start.hpp"
#include "platform/fake/fake_app.hpp"
#include "velmora/logging.hpp"

namespace velmora::logging {
__attribute__((weak)) void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}
}  // namespace velmora::logging

namespace {

using namespace tarvio::pin::host;

// A screen-like picture: flat areas with some noise, so the PNG is a few
// megabytes like a real 4K screenshot rather than a few kilobytes.
std::string screenshot_data_url(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, {}};
  image.rgba.resize(std::size_t{w} * h * 4);
  std::minstd_rand noise(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.rgba[(std::size_t{y} * w + x) * 4];
      const bool busy = (x / 240 + y / 135) % 3 == 0;
      p[0] = static_cast<std::uint8_t>(busy ? noise() : x / 16);
      p[1] = static_cast<std::uint8_t>(busy ? noise() : y / 9);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return *rgba_to_png_data_url(image);
}

struct DragRig {
  DragRig() {
    PinPorts ports;
    ports.app_handle = [this]() -> platform::App* { return &app; };
    holder = PinStateHolder(std::move(ports));
    platform::WindowOptions options;
    options.label = "pin-host";
    auto window = app.build_window(options);
    static const std::string url = screenshot_data_url(3840, 2160);
    PinRecord pin;
    pin.id = "pin-1";
    pin.dataUrl = SharedText(url);
    pin.width = 3840;
    pin.height = 2160;
    pin.bounds = {0, 0, 3840, 2160};
    pin.transformOrigin = {1920, 1080};
    std::lock_guard lock(holder.store->mutex);
    holder.store->value.pins["pin-1"] = pin;
    holder.store->value.host_label = "pin-host";
    holder.store->value.host_instance = (*window)->instance_id();
  }
  // The fake window keeps every script; a 4K push is megabytes.
  void forget_scripts() { app.fake_window("pin-host")->scripts.clear(); }
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  PinStateHolder holder;
};

void push_move(benchmark::State& state) {
  DragRig rig;
  flush_host_snapshot(rig.holder, rig.app);
  for (auto _ : state) {
    state.PauseTiming();
    rig.forget_scripts();
    {
      std::lock_guard lock(rig.holder.store->mutex);
      ++rig.holder.store->value.pins["pin-1"].bounds.x;
    }
    state.ResumeTiming();
    flush_host_snapshot(rig.holder, rig.app);
  }
}
BENCHMARK(push_move)->Unit(benchmark::kMicrosecond);

void push_picture(benchmark::State& state) {
  DragRig rig;
  for (auto _ : state) {
    forget_page_state(*rig.holder.push);
    flush_host_snapshot(rig.holder, rig.app);
    state.PauseTiming();
    rig.forget_scripts();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3840 * 2160 * 4));
}
BENCHMARK(push_picture)->Unit(benchmark::kMillisecond);

void drag_step(benchmark::State& state) {
  DragRig rig;
  const auto steps = state.range(0);
  flush_host_snapshot(rig.holder, rig.app);  // the page has the picture
  rig.forget_scripts();
  const auto before = rig.holder.push->pushes.load();
  const auto pictures_before = rig.holder.push->picture_pushes.load();
  std::size_t largest = 0;  // bytes of the largest script a step sent
  for (auto _ : state) {
    for (std::int64_t i = 0; i < steps; ++i) move_pin_by(rig.holder, rig.app, "pin-1", 1, 0, false);
    rig.loop.drain();
    state.PauseTiming();
    for (const auto& script : rig.app.fake_window("pin-host")->scripts) largest = std::max(largest, script.size());
    rig.forget_scripts();
    state.ResumeTiming();
  }
  const auto step_count = static_cast<double>(state.iterations() * steps);
  state.counters["pushes_per_step"] = static_cast<double>(rig.holder.push->pushes.load() - before) / step_count;
  state.counters["pictures_per_step"] =
      static_cast<double>(rig.holder.push->picture_pushes.load() - pictures_before) / step_count;
  state.counters["script_bytes"] = static_cast<double>(largest);
}
BENCHMARK(drag_step)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
