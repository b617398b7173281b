// SPDX-License-Identifier: MIT
#include "scroll/scroll_windows.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/bridge.hpp"
#include "platform/env.hpp"
#include "scroll/scroll_session.hpp"

namespace tarvio::scroll {
namespace {

constexpr std::string_view kWindowsTarget = "tarvio_app_lib::windows";
constexpr const char* kHudLabel = "scroll-hud";
constexpr const char* kShadeLabel = "scroll-shade";
// Logical pixels; the frame starts 2 px off the selection, outside every frame.
constexpr std::int64_t kShadeFrameWidth = 4;

bool e2e_mode() { return platform::env_switch_on("E2E"); }

nlohmann::json labels_json(const std::vector<std::string>& labels) { return nlohmann::json(labels); }

// Hides the overlays, keeping first what they showed over the captured
// rectangle (see overlay_leftover). Both happen in this one main-loop turn,
// so the overlays cannot repaint in between.
void hide_overlays(platform::App& app, const std::vector<std::string>& labels, const platform::Rect& capture,
                   std::string_view log_text, const char* err_field) {
  if (!labels.empty()) overlay_leftover().set(core::capture::capture_region(capture.x, capture.y, capture.width, capture.height));
  for (const auto& label : labels) {
    auto window = app.window(label);
    if (!window) continue;
    // Synced: once the flag below is set the engine may capture at once.
    if (auto hidden = window->hide_and_sync(); !hidden) {
      velmora::logging::warn(kTarget, log_text, {{err_field, hidden.error().message}, {"label", label}});
    }
    // The capture ends the snip: the overlay is not shown again, and its
    // frozen screen would sit idle for as long as the capture runs.
    (void)window->set_backdrop(nullptr);
  }
}

std::string number_text(double value) { return fmt::format("{}", value); }

}  // namespace

std::atomic<bool>& hud_ready() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& hud_show_pending() {
  static std::atomic<bool> flag{false};
  return flag;
}

double scale_at(const std::vector<core::capture::MonitorInfo>& monitors, std::int64_t x, std::int64_t y) {
  for (const auto& m : monitors) {
    if (m.x <= x && x < m.x + m.width && m.y <= y && y < m.y + m.height) return m.scale;
  }
  return 1.0;
}

HudRect scroll_hud_rect(const platform::Rect& capture, const platform::Rect& display,
                        const std::vector<core::capture::MonitorInfo>& monitors, bool e2e) {
  if (e2e) {
    return {static_cast<double>(display.x + display.width + 100), static_cast<double>(display.y + 40), 336, 292};
  }
  const std::int64_t left = display.x, top = display.y, right = display.x + display.width,
                     bottom = display.y + display.height;
  const std::int64_t cx = capture.x, cy = capture.y, cw = capture.width, ch = capture.height;
  std::int64_t x = cx + cw + 16;
  if (cx + cw + 332 > right) x = cx - 332;
  std::int64_t y = cy + 560 > bottom ? bottom - 576 : cy;
  if (x < left) {
    x = std::clamp(cx + (cw - 316) / 2, left, std::max(left, right - 316));
    y = cy + ch + 576 <= bottom ? cy + ch + 16 : cy - 576;
    if (y < top) {
      x = right - 332;
      y = cy + ch + 576 > bottom ? bottom - 576 : cy + ch + 16;
    }
  }
  const double scale = scale_at(monitors, cx, cy);
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale, 316, 560};
}

std::string shade_region_text(const platform::Rect& capture, const platform::Rect& display, double scale) {
  return fmt::format("{},{},{},{}", number_text(static_cast<double>(capture.x - display.x) / scale),
                     number_text(static_cast<double>(capture.y - display.y) / scale),
                     number_text(static_cast<double>(capture.width) / scale),
                     number_text(static_cast<double>(capture.height) / scale));
}

platform::ShapeHole shade_hole(const platform::Rect& capture, const platform::Rect& display, double scale) {
  const double r = 2;
  return {static_cast<double>(capture.x - display.x) / scale - r, static_cast<double>(capture.y - display.y) / scale - r,
          static_cast<double>(capture.width) / scale + 2 * r, static_cast<double>(capture.height) / scale + 2 * r};
}

std::vector<platform::Rect> shade_frame(const platform::ShapeHole& hole, std::int64_t thickness) {
  const auto left = static_cast<std::int64_t>(std::floor(hole.x));
  const auto top = static_cast<std::int64_t>(std::floor(hole.y));
  const auto right = static_cast<std::int64_t>(std::ceil(hole.x + hole.width));
  const auto bottom = static_cast<std::int64_t>(std::ceil(hole.y + hole.height));
  const std::int64_t t = thickness, outer_width = right - left + 2 * t;
  return {{left - t, top - t, outer_width, t},
          {left - t, bottom, outer_width, t},
          {left - t, top, t, bottom - top},
          {right, top, t, bottom - top}};
}

platform::WindowOptions shade_window_options(const platform::Rect& capture, const platform::Rect& display,
                                             double scale, bool e2e) {
  platform::WindowOptions options;
  options.label = kShadeLabel;
  options.url = "/scroll-shade/index.html?r=" + shade_region_text(capture, display, scale);
  options.title = kShadeLabel;
  if (e2e) {
    options.x = static_cast<double>(display.x + display.width + 100);
    options.y = static_cast<double>(display.y + 40);
    options.width = 640;
    options.height = 480;
  } else {
    options.x = static_cast<double>(display.x) / scale;
    options.y = static_cast<double>(display.y) / scale;
    options.width = static_cast<double>(display.width) / scale;
    options.height = static_cast<double>(display.height) / scale;
    options.fullscreen = true;
  }
  options.visible = false;
  options.decorations = false;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.transparent = true;
  options.focused = false;
  // The shade lets the pointer through and takes no keys either: a window
  // manager that focuses every new window would give it the HUD's.
  options.focusable = false;
  options.init_scripts.emplace_back(platform::kContextMenuGuardScript);
  return options;
}

platform::WindowOptions hud_window_options(const HudRect& rect, const std::string& language) {
  platform::WindowOptions options;
  options.label = kHudLabel;
  options.url = "/scroll-hud/index.html?lang=" + language;
  options.title = kHudLabel;
  options.x = rect.x;
  options.y = rect.y;
  options.width = rect.width;
  options.height = rect.height;
  options.visible = false;
  options.decorations = false;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  // Esc stops and copies: the HUD takes the keys when it shows and keeps
  // them while the wheel scrolls the window under the pointer, so a user who
  // never touches it needs no click on it first.
  options.keeps_keyboard = true;
  options.init_scripts.emplace_back(platform::kContextMenuGuardScript);
  return options;
}

void log_capture_exclusion_note() {
  velmora::logging::info(kWindowsTarget,
                         "scroll hud: X11 keeps no window out of screen captures; the HUD is placed beside the "
                         "selection and hidden while a frame it lies over is taken");
}

platform::Result<std::string> create_scroll_hud_window(platform::App& app, const platform::Rect& capture_rect,
                                                       const platform::Rect& display_rect,
                                                       const std::string& language) {
  const bool e2e = e2e_mode();
  auto options = hud_window_options(scroll_hud_rect(capture_rect, display_rect, core::capture::list_monitors(), e2e),
                                    language);
  options.on_load_finished = [](platform::Window& window) {
    hud_ready() = true;
    if (hud_show_pending().exchange(false)) (void)window.show();
  };
  hud_ready() = false;
  hud_show_pending() = false;
  auto built = app.build_window(options);
  if (!built) return std::unexpected(built.error());
  if (e2e) (void)(*built)->set_ignore_cursor_events(true);
  return std::string(kHudLabel);
}

void show_scroll_hud_when_ready(platform::App& app) {
  auto window = app.window(kHudLabel);
  if (!window) return;
  if (hud_ready()) {
    (void)window->show();
  } else {
    hud_show_pending() = true;
  }
}

namespace {

// True when the shade was built.
bool create_shade(platform::App& app, const ScrollWindowsTask& task, bool e2e, double scale) {
  auto options = shade_window_options(task.capture_rect, task.display_rect, scale, e2e);
  const auto labels = task.overlay_labels;
  options.on_load_finished = [&app, labels, capture = task.capture_rect](platform::Window& window) {
    (void)window.show();
    // Both windows are always on top, where the one mapped last lies above:
    // a HUD shown before the shade (prewarmed, or its page was quicker)
    // would end up under it, out of the user's sight and reach.
    if (auto hud = app.window(kHudLabel)) (void)hud->raise();
    hide_overlays(app, labels, capture, "scroll shade: hide overlay failed", "err");
    overlays_hidden() = true;
  };
  auto built = app.build_window(options);
  if (!built) {
    velmora::logging::error(kTarget, "scroll start: shade window create failed, fallback to hide overlays",
                            {{"err", built.error().message}});
    hide_overlays(app, task.overlay_labels, task.capture_rect, "scroll start: hide overlay failed", "hide_err");
    overlays_hidden() = true;
    return false;
  }
  (void)(*built)->set_ignore_cursor_events(true);
  if (!e2e) {
    const auto hole = shade_hole(task.capture_rect, task.display_rect, scale);
    // Without a compositing manager the page's translucent darkening shows
    // black, not the desktop below it: the shade keeps only a dark frame.
    auto cut = app.screen_is_composited() ? (*built)->set_shape_hole(hole)
                                          : (*built)->set_shape(shade_frame(hole, kShadeFrameWidth));
    if (!cut) {
      velmora::logging::warn(kTarget, "scroll shade: window shape not cut, the shade covers the selection",
                             {{"err", cut.error().message}});
    }
  }
  velmora::logging::info(kTarget, "scroll start: shade created");
  return true;
}

}  // namespace

void create_scroll_shade_and_hud(platform::App& app, const ScrollWindowsTask& task) {
  velmora::logging::info(kTarget, "scroll start: creating shade window", {{"labels", labels_json(task.overlay_labels).dump()}});
  const bool e2e = e2e_mode();
  const auto monitors = core::capture::list_monitors();
  const double scale = scale_at(monitors, task.capture_rect.x, task.capture_rect.y);
  const bool shade_created = create_shade(app, task, e2e, scale);
  velmora::logging::info(kTarget, "scroll start: showing hud window", {{"shade_created", shade_created}});
  if (auto hud = app.window(kHudLabel)) {
    const auto rect = scroll_hud_rect(task.capture_rect, task.display_rect, monitors, e2e);
    if (auto moved = hud->set_logical_position(rect.x, rect.y); !moved) {
      velmora::logging::warn(kWindowsTarget, "scroll hud: reposition failed", {{"err", moved.error().message}});
    }
    if (auto sized = hud->set_logical_size(rect.width, rect.height); !sized) {
      velmora::logging::warn(kWindowsTarget, "scroll hud: resize failed", {{"err", sized.error().message}});
    }
    show_scroll_hud_when_ready(app);
    velmora::logging::info(kTarget, "scroll start: hud shown from prewarm");
    return;
  }
  auto built = create_scroll_hud_window(app, task.capture_rect, task.display_rect, task.language);
  if (built) {
    show_scroll_hud_when_ready(app);
    velmora::logging::info(kTarget, "scroll start: hud created, show on page load");
    return;
  }
  velmora::logging::error(kTarget, "scroll start: HUD window create failed", {{"err", built.error().message}});
  set_scroll_step_error(*task.session, "hud-create-failed");
  task.snip->set_scroll_mode(false);
  // Without a HUD nothing on screen could end the capture: the shade would
  // stay over the display. The snip session ends as cancelled.
  task.snip->finish_cancel();
}

void prewarm_scroll_hud(platform::App& app, const std::string& language) {
  if (app.window(kHudLabel)) return;
  const auto monitors = core::capture::list_monitors();
  if (monitors.empty()) return;
  const platform::Rect first{monitors.front().x, monitors.front().y, monitors.front().width, monitors.front().height};
  if (auto built = create_scroll_hud_window(app, first, first, language); !built) {
    velmora::logging::warn("tarvio_app_lib::snip", "scroll hud prewarm failed", {{"err", built.error().message}});
  }
}

void hide_overlays_now(platform::App& app, const std::vector<std::string>& labels, const platform::Rect& capture) {
  if (overlays_hidden()) return;
  hide_overlays(app, labels, capture, "scroll start: hide overlay failed", "hide_err");
  overlays_hidden() = true;
}

void hud_around_capture(platform::App& app, const platform::Rect& capture, bool hide) {
  // Only the engine thread hides and shows around its frames, one capture at
  // a time.
  static std::atomic<bool> hidden_by_capture{false};
  // The HUD is placed before the first frame and stays there: once it is
  // known to lie beside the rectangle, frames that follow each other at once
  // no longer wait for the main thread to say where it is.
  static std::optional<platform::Rect> known_clear;
  if (known_clear == capture) return;
  auto hud = app.window(kHudLabel);
  if (!hud) return;
  if (!hide) {
    if (hidden_by_capture.exchange(false)) (void)hud->show();
    return;
  }
  auto position = hud->outer_position();
  auto size = hud->outer_size();
  if (!position || !size) return;
  const bool overlaps = position->x < capture.x + capture.width && capture.x < position->x + size->width &&
                        position->y < capture.y + capture.height && capture.y < position->y + size->height;
  if (!overlaps) {
    known_clear = capture;
    return;
  }
  auto visible = hud->is_visible();
  if (!visible || !*visible) return;
  const auto with_hud = core::capture::capture_region(capture.x, capture.y, capture.width, capture.height);
  if (!hud->hide_and_sync()) return;
  hidden_by_capture = true;
  // What lay under the HUD repaints after the unmap, not with it: until it
  // does, the screen still shows the HUD there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (with_hud && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto now = core::capture::capture_region(capture.x, capture.y, capture.width, capture.height);
    if (!now || now->rgba != with_hud->rgba) break;
  }
}

}  // namespace tarvio::scroll
