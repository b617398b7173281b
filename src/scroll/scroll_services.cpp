// SPDX-License-Identifier: MIT
#include "scroll/scroll_services.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/app.hpp"
#include "platform/screen_capture.hpp"
#include "platform/threads.hpp"
#include "scroll/scroll_windows.hpp"

namespace tarvio::scroll {

// Holds the two process-wide values that pass from hiding the overlays to the capture, and fills a
// ScrollMachine with the platform's own functions. The hide stores what the overlays showed, then
// unmaps them and raises the flag last, so a reader that sees the flag true finds the leftover
// already stored. Two of the functions keep a reference to the app, which must outlive the
// machine.
std::atomic<bool>& overlays_hidden() {
  static std::atomic<bool> flag{false};
  return flag;
}

void OverlayLeftover::set(std::optional<core::image_codec::RgbaImage> view) {
  std::lock_guard lock(mutex_);
  view_ = std::move(view);
}

// The exchange leaves the slot empty, so a second call gets nothing; a plain move would leave an
// engaged optional with a moved-out image.
std::optional<core::image_codec::RgbaImage> OverlayLeftover::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(view_, std::nullopt);
}

OverlayLeftover& overlay_leftover() {
  static OverlayLeftover leftover;
  return leftover;
}

ScrollMachine platform_machine(platform::App& app) {
  ScrollMachine machine;
  machine.list_monitors = [] { return core::capture::list_monitors(); };
  machine.post_to_main = [](platform::Task task) {
    platform::post_to_main(std::move(task));
    return true;
  };
  machine.spawn_engine = [](platform::Task body) -> platform::Result<void> {
    auto thread = platform::spawn_thread("scroll-capture", 0, std::move(body));
    if (!thread) return std::unexpected(thread.error());
    // Detached: the engine ends on its own within a step once the snip
    // session ends, and holds shared handles only.
    thread->detach();
    return {};
  };
  machine.capture_region = [](const platform::Rect& r, core::image_codec::RgbaImage& frame) {
    // One connection and shared-memory segment per engine thread, closed when
    // the thread ends.
    thread_local const auto screen = platform::create_screen_capture();
    constexpr std::int64_t kMaxSide = 16384;
    // Checked before the casts below: a width of -1 would turn into 4294967295.
    if (!screen || r.width < 1 || r.height < 1 || r.width > kMaxSide || r.height > kMaxSide) return false;
    // The size is written before the capture runs, so after a failure it need not match the
    // pixels.
    frame.width = static_cast<std::uint32_t>(r.width);
    frame.height = static_cast<std::uint32_t>(r.height);
    return screen->capture(r.x, r.y, frame.width, frame.height, platform::ScreenCapture::OffScreen::Black, frame.rgba)
        .has_value();
  };
  machine.listen_to_wheel = [] { return platform::listen_to_wheel_clicks(); };
  machine.hide_overlays = [&app](std::vector<std::string> labels, const platform::Rect& capture) {
    // Only posts the work: the caller learns from overlays_hidden when it is done.
    platform::post_to_main([&app, labels = std::move(labels), capture] { hide_overlays_now(app, labels, capture); });
  };
  machine.hud_around_capture = [&app](const platform::Rect& capture, bool hide) {
    hud_around_capture(app, capture, hide);
  };
  return machine;
}

}  // namespace tarvio::scroll
