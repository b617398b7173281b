// SPDX-License-Identifier: MIT
// The tray menu's window logic that does not depend on the window toolkit:
// placement, the bottom-anchored resize, and the watchdog that rebuilds a
// window whose page stopped answering.
#include "velmora/tray_menu.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "velmora/logging.hpp"

namespace velmora::tray_menu {
namespace {

// Shows the menu near the cursor, then checks after a delay whether its page has answered. Two
// atomics link these steps: a resize call stores the heartbeat time, and a successful rebuild
// raises the generation. The watchdog compares both with the values noted when the menu was shown
// and asks for a rebuild only if no heartbeat followed and the window is still the same one.
// Windows, scripts and sleeping are reached through interfaces passed in by the caller, and most
// window failures are logged without stopping the sequence.
constexpr std::string_view kTarget = "velmora::tray_menu";

// Gives a whole number in the unsigned 32-bit range: NaN and negatives become 0, and 365.9 becomes
// 365.
double clamp_u32_truncated(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  return std::trunc(std::min(value, 4294967295.0));
}

}  // namespace

// Time in milliseconds of the last resize_tray_menu call, or 0 before the first.
std::atomic<std::int64_t> tray_menu_heartbeat{0};
// Counts successful rebuilds, so a watchdog can tell whether its window has been replaced since.
std::atomic<std::uint64_t> tray_menu_generation{0};

std::int64_t unix_time_ms(std::chrono::system_clock::time_point when) {
  auto since = when.time_since_epoch();
  // Times before 1970 become 0, so callers never get a negative value.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int32_t saturate_i32(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for values
  // outside the target range.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

// Starts at the cursor and corrects each axis on its own: x is pulled back to the right edge,
// while y flips above the cursor. On a 1920 by 1080 monitor at the origin with scale 1, a 292 by
// 314 menu and the cursor at 1900, 1060, x is 1920 - 292 - 4 = 1624 and y is 1060 - 314 - 8 = 738.
Position32 menu_position(PhysicalPoint cursor, const std::optional<Monitor>& monitor,
                         const std::optional<PhysicalSize>& outer_size, double width, double height) {
  double x = cursor.x;
  double y = cursor.y;
  if (monitor) {
    // The measured window size wins. Without it, the logical size is scaled to physical pixels to
    // match the monitor's units.
    PhysicalSize menu = outer_size.value_or(
        PhysicalSize{clamp_u32_truncated(width * monitor->scale), clamp_u32_truncated(height * monitor->scale)});
    double right = monitor->x + monitor->width;
    // A strip of 48 logical units at the bottom is kept clear, so the menu flips before it reaches
    // the monitor's edge.
    double bottom = monitor->y + monitor->height - 48 * monitor->scale;
    if (right < cursor.x + menu.width) x = right - menu.width - 4;
    if (bottom < cursor.y + menu.height) y = cursor.y - menu.height - 8;
  }
  return {saturate_i32(x), saturate_i32(y)};
}

void show_at_cursor(const platform::Result<PhysicalPoint>& cursor, MenuWindow& window, double width, double height) {
  if (!cursor) {
    logging::error(kTarget, fmt::format("tray-menu cursor_position failed: {}", cursor.error().message));
    return;
  }
  std::optional<Monitor> monitor;
  std::optional<PhysicalSize> outer;
  // The call can fail or succeed without a monitor; in both cases the menu opens at the cursor
  // without edge correction.
  if (auto current = window.current_monitor(); current && *current) {
    monitor = **current;
    if (auto size = window.outer_size()) outer = *size;
  }
  Position32 at = menu_position(*cursor, monitor, outer, width, height);
  // A failed move is only logged, so the menu still appears, at its previous place.
  if (auto moved = window.set_physical_position(at.x, at.y); !moved) {
    logging::error(kTarget, fmt::format("tray-menu set_position failed: {}", moved.error().message));
  }
  if (auto shown = window.show(); !shown) {
    logging::error(kTarget, fmt::format("tray-menu show failed: {}", shown.error().message));
  }
  if (auto focused = window.set_focus(); !focused) {
    logging::error(kTarget, fmt::format("tray-menu set_focus failed: {}", focused.error().message));
  }
}

// Computes the y that keeps the bottom edge in place. With y 700, old height 300, new height 314
// and scale 1, dy is -14 and the result 686, so the bottom stays at 1000.
std::optional<std::int32_t> bottom_anchored_y(double old_y, double old_outer_height, double height, double scale) {
  double dy = old_outer_height - height * scale;
  // Changes of half a pixel or less need no move. The negated form also catches NaN, for which a
  // plain <= test would be false.
  if (!(std::fabs(dy) > 0.5)) return std::nullopt;
  return saturate_i32(old_y + dy);
}

platform::Result<void> resize_tray_menu(MenuWindow& window, double width, double height, std::int64_t now_ms) {
  // Stored before anything can fail, because the call itself shows that the page is alive, even if
  // the resize then goes wrong.
  tray_menu_heartbeat.store(now_ms);
  // Size and position are read before the resize, since the anchoring needs the old bottom edge.
  auto size = window.outer_size();
  if (!size) return std::unexpected(size.error());
  auto position = window.outer_position();
  if (!position) return std::unexpected(position.error());
  auto scale = window.scale_factor();
  if (!scale) return std::unexpected(scale.error());
  if (auto resized = window.set_logical_size(width, height); !resized) return resized;
  if (auto y = bottom_anchored_y(position->y, size->height, height, *scale)) {
    (void)window.set_physical_position(saturate_i32(position->x), *y);
  }
  return {};
}

// Hiding comes first so that the move to kParkedAt is not seen. Both are best effort, and a null
// window is ignored.
void hide_tray_menu(MenuWindow* window) {
  if (window == nullptr) return;
  (void)window->hide();
  (void)window->set_logical_position(kParkedAt, kParkedAt);
}

void show_tray_menu(const ShowPorts& ports, std::string_view label) {
  logging::info(kTarget, "show_tray_menu invoked");
  MenuWindow* window = ports.find_window();
  if (window == nullptr) {
    logging::warn(kTarget, fmt::format("tray-menu window `{}` not found", label));
    return;
  }
  show_at_cursor(ports.cursor_position(), *window, 292, 314);
  // The time is noted before the script is dispatched, so a resize call made in response does not
  // count as older than this show.
  WatchdogContext context{unix_time_ms(), tray_menu_generation.load()};
  // The watchdog starts even if the dispatch fails, so a page that cannot be reached is still
  // noticed.
  if (auto evaluated = ports.evaluate_script(kFitScript); !evaluated) {
    logging::warn(kTarget, fmt::format("tray-menu fit eval dispatch failed: {}", evaluated.error().message));
  }
  ports.start_watchdog(context);
}

// The comparison is strict, so for a menu shown at 5000 a heartbeat of 4999 is stale and one of
// 5000 is not. A different generation means the window was already rebuilt, and an old watchdog
// must not trigger another rebuild.
bool is_stale(std::int64_t heartbeat, const WatchdogContext& context, std::uint64_t generation_now) {
  return heartbeat < context.shown_at_ms && generation_now == context.generation;
}

void watchdog(const WatchdogContext& context, const std::function<void(std::chrono::milliseconds)>& sleep,
              const std::function<void()>& start_recreate) {
  sleep(kWatchdogDelay);
  check_watchdog(context, start_recreate);
}

void check_watchdog(const WatchdogContext& context, const std::function<void()>& start_recreate) {
  // Both values are read now, after the delay, so any heartbeat or rebuild during the wait is
  // taken into account.
  if (!is_stale(tray_menu_heartbeat.load(), context, tray_menu_generation.load())) return;
  logging::error(kTarget, fmt::format("tray-menu webview stale (no heartbeat since show at {}), recreating window",
                                      context.shown_at_ms));
  start_recreate();
}

void recreate(const RecreatePorts& ports) {
  if (ports.window_exists()) {
    if (auto destroyed = ports.destroy(); !destroyed) {
      logging::error(kTarget, fmt::format("tray-menu destroy failed: {}", destroyed.error().message));
    }
    // The window may still exist when destroy returns, so this waits up to 100 times 10 ms, about
    // one second, for it to go. The build is tried afterwards in either case.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (!ports.window_exists()) break;
      ports.sleep(std::chrono::milliseconds(10));
    }
  }
  if (auto built = ports.build(); !built) {
    logging::error(kTarget, fmt::format("tray-menu window recreate failed: {}", built.error().message));
    return;
  }
  // Raised only after a successful build. A failed one leaves the generation as it was, so
  // watchdogs still waiting can ask for another attempt.
  tray_menu_generation.fetch_add(1);
  logging::info(kTarget, "tray-menu window recreated after webview failure");
  if (ports.window_exists()) ports.show_at_cursor();
}

}  // namespace velmora::tray_menu
