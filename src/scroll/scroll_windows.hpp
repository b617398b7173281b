// SPDX-License-Identifier: MIT
#pragma once
// The shade over the display (a hole over the selection) and the HUD beside
// it, which replace the snip overlays during a scrolling capture. Main
// thread, except the pure geometry. X11 has no capture exclusion: the shade's
// hole is cut out of its window shape, the HUD sits beside the selection and
// is hidden around a frame when it lies over it. Log targets
// "tarvio_app_lib::scroll" (the task) and "tarvio_app_lib::windows".

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/geometry.hpp"
#include "core/capture.hpp"
#include "core/scroll_session.hpp"
#include "scroll/scroll_services.hpp"

namespace tarvio::scroll {

struct HudRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HudRect&) const = default;
};

// Scale of the first display containing the point, else 1.0.
double scale_at(const std::vector<core::capture::MonitorInfo>& monitors, std::int64_t x, std::int64_t y);

HudRect scroll_hud_rect(const platform::Rect& capture, const platform::Rect& display,
                        const std::vector<core::capture::MonitorInfo>& monitors, bool e2e);

// "x,y,w,h" of the selection within its display, logical pixels, shortest
// decimals.
std::string shade_region_text(const platform::Rect& capture, const platform::Rect& display, double scale);

// The shade's hole: the selection within the display in logical pixels, 2 px
// larger on every side, as the page draws it.
platform::ShapeHole shade_hole(const platform::Rect& capture, const platform::Rect& display, double scale);

// The shade's window cut down to a frame `thickness` logical pixels wide
// around the hole, edges rounded outwards to whole pixels. For a screen
// without a compositing manager, where the page's translucent darkening would
// paint the whole display black: there only this frame marks the selection,
// and the desktop around it stays in sight.
std::vector<platform::Rect> shade_frame(const platform::ShapeHole& hole, std::int64_t thickness);

platform::WindowOptions shade_window_options(const platform::Rect& capture, const platform::Rect& display,
                                             double scale, bool e2e);
platform::WindowOptions hud_window_options(const HudRect& rect, const std::string& language);

struct ScrollWindowsTask {
  std::vector<std::string> overlay_labels;
  std::string language;
  std::shared_ptr<core::ScrollSession> session;
  std::shared_ptr<SnipPort> snip;
  platform::Rect capture_rect;
  platform::Rect display_rect;
};

void create_scroll_shade_and_hud(platform::App& app, const ScrollWindowsTask& task);

// Says once, as the program starts, how the HUD stays out of the frames on
// this desktop, which has no capture exclusion to ask for. Any thread.
void log_capture_exclusion_note();

// Builds the hidden HUD ("scroll-hud").
platform::Result<std::string> create_scroll_hud_window(platform::App& app, const platform::Rect& capture_rect,
                                                       const platform::Rect& display_rect,
                                                       const std::string& language);
void show_scroll_hud_when_ready(platform::App& app);

// Builds the HUD hidden ahead of a possible capture, so a start only moves
// and shows it. Main thread.
void prewarm_scroll_hud(platform::App& app, const std::string& language);

std::atomic<bool>& hud_ready();
std::atomic<bool>& hud_show_pending();

// Hides the overlays (synced with the server) and sets overlays_hidden: for
// an engine whose shade page has not loaded in time. Main thread.
void hide_overlays_now(platform::App& app, const std::vector<std::string>& labels, const platform::Rect& capture);

// Hides the HUD around one frame when it lies over the captured rectangle.
// Engine thread; no lock held.
void hud_around_capture(platform::App& app, const platform::Rect& capture, bool hide);

}  // namespace tarvio::scroll
