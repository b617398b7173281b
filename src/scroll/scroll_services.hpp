// SPDX-License-Identifier: MIT
#pragma once
// What the scrolling capture reaches outside its folder: the snip session
// (a port the application wires onto the snip subsystem) and the machine
// (displays, the main thread, the engine thread, screen frames). Registered
// as managed state by the application; tests build their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/error.hpp"
#include "platform/geometry.hpp"
#include "platform/main_thread.hpp"
#include "platform/wheel_clicks.hpp"
#include "core/capture.hpp"
#include "core/saving.hpp"
#include "core/scroll_session.hpp"

namespace tarvio::scroll {

struct FinishCopyRequest {
  std::vector<std::uint8_t> png;  // what the clipboard and the sync queue get
  platform::Rect rect;
  std::int64_t display_id = 0;
};

// The snip session as the scrolling capture uses it. Any thread; each call
// takes the snip-state lock on its own, so never call one while holding the
// scroll-session lock.
class SnipPort {
 public:
  virtual ~SnipPort() = default;
  virtual bool session_active() = 0;
  virtual std::shared_ptr<core::ScrollSession> scroll_session() = 0;
  virtual void set_scroll_mode(bool on) = 0;
  virtual std::vector<std::string> overlay_labels() = 0;
  // Ends the session as a copy (clipboard, sync queue, history, windows
  // closed); false when no session was active, so nothing was copied.
  virtual bool finish_copy(FinishCopyRequest copy) = 0;
  virtual void finish_cancel() = 0;
  virtual core::saving::SaveImageResult save_image(const core::saving::SaveImageRequest& request) = 0;
  // Refreshes the snip heartbeat unless the snip state is busy (a finish
  // holds it): a status poll never waits for the snip lock.
  virtual void heartbeat() = 0;
  // The frozen screen's pixels of a rectangle of the virtual screen: what the
  // screen showed there before the overlays came. Nothing when no frozen
  // display holds it whole.
  virtual std::optional<core::image_codec::RgbaImage> frozen_region(const platform::Rect& rect) = 0;
};

// The machine; the defaults are the platform's own.
struct ScrollMachine {
  std::function<std::vector<core::capture::MonitorInfo>()> list_monitors;
  // False when the task cannot be handed to the main thread.
  std::function<bool(platform::Task)> post_to_main;
  // Starts the detached "scroll-capture" thread.
  std::function<platform::Result<void>(platform::Task)> spawn_engine;
  // One frame of a rectangle of the virtual screen into `frame`, on the
  // calling thread's own display connection. The frame's buffer is reused
  // when it is large enough: fresh pages of a 4K frame cost more than its
  // capture. False when the rectangle cannot be read.
  std::function<bool(const platform::Rect&, core::image_codec::RgbaImage& frame)> capture_region;
  // Hides the overlay windows on the main thread, once the server has
  // unmapped them, and then sets overlays_hidden. Unset: nothing to do.
  std::function<void(std::vector<std::string> labels, const platform::Rect& capture)> hide_overlays;
  // The wheel's clicks as the server reports them; unset or null: unknown.
  std::function<std::unique_ptr<platform::WheelClicks>()> listen_to_wheel;
  // Hides or shows the HUD around a frame when it lies over the captured
  // rectangle (no capture exclusion on X11). Unset: nothing to do.
  std::function<void(const platform::Rect& capture, bool hide)> hud_around_capture;
};

ScrollMachine platform_machine(platform::App& app);

struct ScrollServices {
  std::shared_ptr<SnipPort> snip;
  ScrollMachine machine;
};

// The overlays no longer cover the screen: frames may be taken. Process-wide;
// start clears it, the shade's page load and the fallback hide set it.
std::atomic<bool>& overlays_hidden();

// What the overlays showed over the captured rectangle the moment they were
// hidden (their selection outline, a tooltip). Without a compositing manager
// the screen goes on showing exactly that until the window below repaints:
// the first frame waits until the screen shows something else. Process-wide
// like the flag: start clears it, the hide sets it, the engine takes it.
class OverlayLeftover {
 public:
  void set(std::optional<core::image_codec::RgbaImage> view);
  std::optional<core::image_codec::RgbaImage> take();

 private:
  std::mutex mutex_;
  std::optional<core::image_codec::RgbaImage> view_;
};
OverlayLeftover& overlay_leftover();

}  // namespace tarvio::scroll
