// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace velmora::tray_menu {

// The tray-menu window's description; width and height in logical pixels.
struct TrayMenuSpec {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
};

// One display, physical pixels.
struct Monitor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1.0;
};

struct PhysicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalPoint {
  double x = 0;
  double y = 0;
};

struct Position32 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position32&) const = default;
};

// Unix time in milliseconds of the last resize_tray_menu call (0: none yet).
// Written by the page's resize, read by the watchdogs. Plain loads and stores.
extern std::atomic<std::int64_t> tray_menu_heartbeat;
// Successful window rebuilds so far; raised only by recreate.
extern std::atomic<std::uint64_t> tray_menu_generation;

// Whole milliseconds since 1970; a time before 1970 counts as 0. Any thread.
std::int64_t unix_time_ms(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Truncates to 32 bits, saturating at the limits; NaN becomes 0.
std::int32_t saturate_i32(double value);

// Where the menu goes: at the cursor, moved left when it would pass the
// monitor's right edge, and above the cursor when it would reach into the
// 48-logical-pixel band at the monitor's bottom. `monitor` is the window's
// own current monitor (none: stay at the cursor); `outer_size` its outer size
// (none: width and height times the monitor's scale). Any thread.
Position32 menu_position(PhysicalPoint cursor, const std::optional<Monitor>& monitor,
                         const std::optional<PhysicalSize>& outer_size, double width, double height);

// What the menu needs of its window. The application adapts its web window to
// it; every call runs on the main thread or is passed there and waited for.
class MenuWindow {
 public:
  virtual ~MenuWindow() = default;
  virtual platform::Result<std::optional<Monitor>> current_monitor() = 0;
  virtual platform::Result<PhysicalSize> outer_size() = 0;
  virtual platform::Result<PhysicalPoint> outer_position() = 0;
  virtual platform::Result<double> scale_factor() = 0;
  virtual platform::Result<void> set_physical_position(std::int32_t x, std::int32_t y) = 0;
  virtual platform::Result<void> set_logical_size(double width, double height) = 0;
  virtual platform::Result<void> set_logical_position(double x, double y) = 0;
  virtual platform::Result<void> show() = 0;
  virtual platform::Result<void> hide() = 0;
  virtual platform::Result<void> set_focus() = 0;
};

// Where hiding parks the window, logical pixels.
inline constexpr double kParkedAt = -32000;

// Hides the window and parks it off-screen, ignoring failures; nothing
// without a window. Main thread.
void hide_tray_menu(MenuWindow* window);

// Places the window at the cursor (given as the application's cursor query
// answered), shows it and focuses it. A failed cursor query stops here; a
// failed move, show or focus is logged and the next step runs anyway.
void show_at_cursor(const platform::Result<PhysicalPoint>& cursor, MenuWindow& window, double width, double height);

// Body of the `resize_tray_menu` command: records the heartbeat first, then
// resizes the window to the logical size and moves it so that its bottom
// edge stays put. Fails with the first failed query or the failed resize.
platform::Result<void> resize_tray_menu(MenuWindow& window, double width, double height,
                                        std::int64_t now_ms = unix_time_ms());

// The new y that keeps the bottom edge, or none when the height changes by
// 0.5 physical pixels or less.
std::optional<std::int32_t> bottom_anchored_y(double old_y, double old_outer_height, double height, double scale);

// Captured when the menu is shown.
struct WatchdogContext {
  std::int64_t shown_at_ms = 0;
  std::uint64_t generation = 0;
};

// The page is stale when no heartbeat came since the showing (a heartbeat in
// the same millisecond is alive) and no rebuild happened since.
bool is_stale(std::int64_t heartbeat, const WatchdogContext& context, std::uint64_t generation_now);

inline constexpr std::chrono::seconds kWatchdogDelay{3};

// Body of the watchdog thread: waits, then starts a rebuild when the page is
// stale. `sleep` and `start_recreate` (which starts the rebuild's own thread)
// come from the caller so the decision can run under a test clock.
void watchdog(const WatchdogContext& context, const std::function<void(std::chrono::milliseconds)>& sleep,
              const std::function<void()>& start_recreate);

// The watchdog's decision alone, for a caller whose timer already waited
// kWatchdogDelay.
void check_watchdog(const WatchdogContext& context, const std::function<void()>& start_recreate);

// The script that asks the page to fit the menu to its content.
inline constexpr std::string_view kFitScript = "window.__qzTrayFit && window.__qzTrayFit();";

// What opening the menu needs of the application.
struct ShowPorts {
  std::function<MenuWindow*()> find_window;  // the "tray-menu" window, or null
  std::function<platform::Result<PhysicalPoint>()> cursor_position;
  std::function<platform::Result<void>(std::string_view script)> evaluate_script;
  // Starts an unnamed thread running watchdog(context, ...); failing to start
  // it is a fatal programming error on the caller's side.
  std::function<void(const WatchdogContext& context)> start_watchdog;
};

// Opens the menu at the cursor (292 x 314 logical pixels), asks the page to
// fit itself and starts this showing's watchdog. Main thread.
void show_tray_menu(const ShowPorts& ports, std::string_view label = "tray-menu");

// The window operations a rebuild needs, all on the TrayMenuSpec's label.
struct RecreatePorts {
  std::function<bool()> window_exists;
  std::function<platform::Result<void>()> destroy;
  std::function<platform::Result<void>()> build;   // build_window with the TrayMenuSpec
  std::function<void()> show_at_cursor;            // looks the window up and shows it at the TrayMenuSpec's size
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Body of the rebuild thread: destroys the window, waits up to a second for it
// to go, builds it again, raises the generation and shows it at the cursor.
void recreate(const RecreatePorts& ports);

}  // namespace velmora::tray_menu
