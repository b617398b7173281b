// SPDX-License-Identifier: MIT
#pragma once
// The "pin-host" window: its area, creation and end, hiding all pins, the
// cursor pass-through decision with its poll, the click-through toggle, and
// closing pins. Log target "tarvio_app_lib::pin_host".

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

// The union of the displays in logical pixels, every display divided by the
// first one's scale; (0, 0, 1, 1) without displays.
Rect host_area_logical(const std::vector<core::capture::MonitorInfo>& monitors);

struct HostPlacementSwitches {
  bool test_mode = false;  // E2E
  bool soak = false;       // E2E_SOAK
  bool on_screen = false;  // E2E_PIN_HOST_ON_SCREEN: keep the real area in test mode
};
HostPlacementSwitches host_placement_switches_from_env();

// Where the window goes: the host area, or in test mode (760, 80) at
// 900 × 700, or with the soak switch beside every display.
Rect host_window_rect(const Rect& area, const HostPlacementSwitches& switches);

// The window's build options (label, page, transparency, no decorations,
// always on top, no taskbar entry, hidden until its page has loaded).
platform::WindowOptions host_window_options(const Rect& rect);

// Creates the window unless the store names one. A "pin-host" window left
// without a label (closed from its page) is taken over instead of failing
// the build. Caller holds the store lock; main thread.
platform::Result<void> ensure_host_window(const PinStateHolder& holder, platform::App& app, PinStore& store);

// Gives the host window the keyboard focus when it is shown (pins hidden by
// "toggle-pins" stay hidden). Main thread.
void focus_shown_host_window(const PinStateHolder& holder, platform::App& app);

// "toggle-pins". Any thread; never with the store lock held.
void toggle_pins_visibility(const PinStateHolder& holder, platform::App& app);

// "toggle-click-through": flips clickThrough of the pin under the cursor
// (in test mode the topmost pin when none is under it). Any thread.
void toggle_pin_click_through_at_cursor(const PinStateHolder& holder, platform::App& app);

using HostPoint = std::pair<double, double>;

// The pass-through decision: the window takes the cursor only over a pin
// without clickThrough. Starts the cursor poll when the window starts to let
// the cursor pass. `seen`: when the pointer was at the point; a point seen
// before the last decision's changes nothing. Any thread; takes the store
// lock itself.
void update_host_mouse_ignore(const PinStateHolder& holder, platform::App& app, std::optional<HostPoint> point,
                              std::chrono::steady_clock::time_point seen = std::chrono::steady_clock::now());

// The page saw the pointer at the point. Its moves reach the program a
// moment late: where the server reports moves at once, one that would switch
// the window is checked against where the pointer is now. Main thread.
void update_host_mouse_ignore_from_page(const PinStateHolder& holder, platform::App& app, HostPoint point);

// The cursor poll's loop; runs on the poll thread until the window takes
// the cursor again, the window or the pins are gone, or the program stops.
void cursor_poll_loop(const PinStateHolder& holder, platform::App& app);

// Physical desktop pixels to host-logical pixels through the window:
// bounds origin + (point − outer position) / scale.
HostPoint host_point_from_physical(const Rect& logical_bounds, platform::Position outer, double scale,
                                   platform::Position physical);

// Closes one pin: kept in the closed list (within restorePinCount) unless
// destroy; the last one takes the window with it. Any thread; takes the lock.
void close_pin(const PinStateHolder& holder, platform::App& app, const std::string& id, bool destroy);

// Forgets every live pin and the window's label (the window is gone, or the
// page asks). Keeps the closed list and the hidden flag. Any thread.
void close_all_pins(const PinStateHolder& holder);

// The window-event handler's part: the "pin-host" window with this instance
// id was destroyed. A report about a window other than the one the store
// names is a late one and changes nothing. Main thread.
void on_host_window_destroyed(const PinStateHolder& holder, std::uint64_t instance);

// Ids of the live pins by zIndex ascending; the lock is taken and released
// inside.
std::vector<std::string> pin_ids_bottom_first(const PinStateHolder& holder);

}  // namespace tarvio::pin::host
