// SPDX-License-Identifier: MIT
#include "pin/pin_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/e2e_report.hpp"
#include "platform/bridge.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "pin/pin_cursor_poll.hpp"
#include "pin/pin_geometry.hpp"
#include "pin/pin_push.hpp"
#include "velmora/logging.hpp"

namespace tarvio::pin::host {
namespace {

using json = nlohmann::json;
constexpr std::string_view kTarget = "tarvio_app_lib::pin_host";
// Asks the page to report its overlays again after the store dropped them.
constexpr std::string_view kOverlaysDroppedScript =
    "window.__onPinHostOverlaysDropped && window.__onPinHostOverlaysDropped();";

std::int64_t floor_div(std::int64_t value, double scale) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(value) / scale));
}
std::int64_t ceil_div(std::int64_t value, double scale) {
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(value) / scale));
}

core::config::Settings settings_of(const PinStateHolder& holder) {
  return holder.ports->settings ? holder.ports->settings() : core::config::Settings{};
}

platform::App* pin_app_handle(const PinStateHolder& holder) {
  return holder.ports->app_handle ? holder.ports->app_handle() : nullptr;
}

// Sets the window's pass-through to the store's current state. Run on the
// main thread after a decision, so decisions from the poll thread and the
// page cannot reach the window in the wrong order: the last one applied
// reads the last state.
void apply_mouse_ignore(const PinStateHolder& holder, platform::App& app) {
  std::optional<std::string> label;
  bool ignored = false;
  {
    std::lock_guard lock(holder.store->mutex);
    label = holder.store->value.host_label;
    ignored = holder.store->value.mouse_ignored;
  }
  if (!label) return;
  if (auto window = app.window(*label)) (void)window->set_ignore_cursor_events(ignored);
}

// The host window's geometry as the poll and the toggle read it: the
// cursor in host-logical pixels, none when a query fails. Waits for the main
// thread off it: never with the store lock held.
std::optional<HostPoint> cursor_in_host(platform::Window& window, platform::Position cursor) {
  auto scale = window.scale_factor();
  auto outer = window.outer_position();
  if (!scale || !outer) return std::nullopt;
  return host_point_from_physical(host_logical_bounds(window), *outer, *scale, cursor);
}

void clear_host(PinStore& store) {
  store.host_label.reset();
  store.host_instance = 0;
  store.mouse_ignored = false;
  store.hover_pin_id.reset();
  store.overlay_rects.clear();
}

void start_poll_locked(const PinStateHolder& holder, platform::App& app, PinStore& store) {
  if (store.cursor_poll_running) return;
  store.cursor_poll_running = true;
  auto started = holder.poll->start([holder, &app] { cursor_poll_loop(holder, app); });
  if (!started) {
    std::fprintf(stderr, "failed to spawn pin cursor poll thread: %s\n", started.error().message.c_str());
    std::fflush(stderr);
    std::abort();
  }
}

struct PassThrough {
  bool ignore = true;
  std::optional<std::string> hover;
};

// The window takes the cursor only over a pin without clickThrough or over
// one of the page's overlays. Caller holds the store lock.
PassThrough pass_through_at(const PinStore& store, std::optional<HostPoint> point) {
  PassThrough decision;
  if (!point) return decision;
  if (point_in_any(store.overlay_rects, point->first, point->second)) {
    // The page's menu or toolbar beside a pin takes the pointer.
    decision.ignore = false;
  } else if (auto hit = hit_test_pins(store.pins, point->first, point->second)) {
    decision.ignore = hit->clickThrough;
    decision.hover = hit->id;
  }
  return decision;
}

// Whether the decision at the point differs from the window's present one.
bool switches_at(const PinStateHolder& holder, HostPoint point) {
  std::lock_guard lock(holder.store->mutex);
  const auto& store = holder.store->value;
  const auto decision = pass_through_at(store, point);
  return decision.ignore != store.mouse_ignored || decision.hover != store.hover_pin_id;
}

// The holder's parts without keeping them alive: the pointer-motion watch
// that calls back lives in the holder itself.
struct WeakHolder {
  std::weak_ptr<GuardedPinStore> store;
  std::weak_ptr<const PinPorts> ports;
  std::weak_ptr<PushState> push;
  std::weak_ptr<CursorPoll> poll;
  std::weak_ptr<PointerMotionSlot> motion;

  explicit WeakHolder(const PinStateHolder& holder)
      : store(holder.store), ports(holder.ports), push(holder.push), poll(holder.poll), motion(holder.motion) {}
  std::optional<PinStateHolder> lock() const {
    PinStateHolder holder(store.lock(), ports.lock(), push.lock(), poll.lock(), motion.lock());
    if (!holder.store || !holder.ports || !holder.push || !holder.poll || !holder.motion) return std::nullopt;
    return holder;
  }
};

// The host window's geometry is read again after this long: the window
// covers the displays and moves only when they change.
constexpr auto kGeometryKept = std::chrono::seconds(1);

std::optional<PointerMotionSlot::Geometry> read_geometry(platform::Window& window) {
  auto scale = window.scale_factor();
  auto outer = window.outer_position();
  if (!scale || !outer) return std::nullopt;
  return PointerMotionSlot::Geometry{window.instance_id(), host_logical_bounds(window), *outer, *scale,
                                     std::chrono::steady_clock::now()};
}

// cursor_in_host with the geometry the slot keeps. A kept geometry that has
// aged is read again after the decision, not before it. Main thread.
std::optional<HostPoint> cursor_in_host_kept(const PinStateHolder& holder, const std::shared_ptr<platform::Window>& window,
                                             platform::Position cursor) {
  auto& kept = holder.motion->geometry;
  if (!kept || kept->window != window->instance_id()) kept = read_geometry(*window);
  if (!kept) return std::nullopt;
  if (std::chrono::steady_clock::now() - kept->read > kGeometryKept) {
    kept->read = std::chrono::steady_clock::now();
    platform::post_to_main([motion = holder.motion, window] {
      if (auto fresh = read_geometry(*window)) motion->geometry = fresh;
    });
  }
  return host_point_from_physical(kept->logical_bounds, kept->outer, kept->scale, cursor);
}

// The pointer moved: the decision is taken again at once, so that a click
// right after the pointer came onto a pin reaches the pin. Also where the
// window takes the pointer: a pointer that jumps off a pin leaves the page
// no move to report. Main thread.
void on_pointer_moved(const PinStateHolder& holder, platform::App& app, platform::Position cursor) {
  const auto seen = std::chrono::steady_clock::now();
  std::shared_ptr<platform::Window> window;
  {
    std::lock_guard lock(holder.store->mutex);
    const auto& store = holder.store->value;
    if (!store.host_label) return;
    window = app.window(*store.host_label);
  }
  if (!window) return;
  if (auto point = cursor_in_host_kept(holder, window, cursor)) update_host_mouse_ignore(holder, app, point, seen);
}

// Starts the pointer-motion watch for the host window, unless it runs or
// the server cannot report moves (the poll alone switches then). Main thread.
void watch_pointer_for_host(const PinStateHolder& holder, platform::App& app) {
  auto& slot = *holder.motion;
  if (slot.watch || !copy_host_label(holder)) return;
  slot.watch = platform::watch_pointer_motion([weak = WeakHolder(holder), &app](platform::Position cursor) {
    if (auto holder = weak.lock()) on_pointer_moved(*holder, app, cursor);
  });
  if (!slot.watch) velmora::logging::info(kTarget, "pointer moves are not reported: the cursor poll alone switches pins");
}

void adopt_window(PinStore& store, const platform::Window& window) {
  store.host_label = std::string(kHostLabel);
  store.host_instance = window.instance_id();
  store.mouse_ignored = false;
  store.hover_pin_id.reset();
}

// The page has loaded (again): show the window, shaped to its pins first,
// when it is still the store's host window.
void on_host_page_loaded(const PinStateHolder& holder, platform::App& app, platform::Window& window) {
  {
    std::lock_guard lock(holder.store->mutex);
    if (holder.store->value.host_instance != window.instance_id()) return;
  }
  reveal_host_window(holder, app, window);
}

}  // namespace

Rect host_area_logical(const std::vector<core::capture::MonitorInfo>& monitors) {
  if (monitors.empty()) return {0, 0, 1, 1};
  const double s = monitors.front().scale > 0 ? monitors.front().scale : 1.0;
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  for (const auto& m : monitors) {
    left = std::min(left, floor_div(m.x, s));
    top = std::min(top, floor_div(m.y, s));
    right = std::max(right, ceil_div(m.x + m.width, s));
    bottom = std::max(bottom, ceil_div(m.y + m.height, s));
  }
  const std::int64_t width = right - left < 2 ? 1 : right - left;
  const std::int64_t height = bottom - top < 2 ? 1 : bottom - top;
  return {left, top, width, height};
}

HostPlacementSwitches host_placement_switches_from_env() {
  return {platform::e2e_test_mode(), platform::env_switch_on("E2E_SOAK"),
          platform::env_switch_on("E2E_PIN_HOST_ON_SCREEN")};
}

Rect host_window_rect(const Rect& area, const HostPlacementSwitches& switches) {
  if (!switches.test_mode || switches.on_screen) return area;
  if (switches.soak) return {area.x + area.width + 100, area.y + 40, area.width, area.height};
  return {760, 80, 900, 700};
}

platform::WindowOptions host_window_options(const Rect& rect) {
  platform::WindowOptions options;
  options.label = std::string(kHostLabel);
  options.url = "/pin-host/index.html";
  options.title = std::string(kHostLabel);
  options.x = static_cast<double>(rect.x);
  options.y = static_cast<double>(rect.y);
  options.width = static_cast<double>(rect.width);
  options.height = static_cast<double>(rect.height);
  options.resizable = false;
  options.visible = false;
  // Shares the web process of the program's other pages: a process of its
  // own took seconds to start under load, and every page paints without GL.
  options.transparent = true;
  // apply_shape keeps it to the pins and their overlays on every screen.
  options.cut_to_shape = true;
  options.decorations = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.shadow = false;
  options.init_scripts.push_back(std::string(platform::kContextMenuGuardScript));
  return options;
}

platform::Result<void> ensure_host_window(const PinStateHolder& holder, platform::App& app, PinStore& store) {
  if (store.host_label) return {};
  follow_compositing(holder, app);
  // A window whose label the store dropped without destroying it (the page's
  // own close) would make every later build fail: take it over.
  if (auto existing = app.window(kHostLabel)) {
    adopt_window(store, *existing);
    velmora::logging::info(kTarget, "pin host window taken over");
    platform::post_to_main([holder, &app, existing] {
      watch_pointer_for_host(holder, app);
      on_host_page_loaded(holder, app, *existing);
    });
    return {};
  }
  const auto area = host_area_logical(holder.ports->monitors ? holder.ports->monitors()
                                                             : std::vector<core::capture::MonitorInfo>{});
  auto options = host_window_options(host_window_rect(area, host_placement_switches_from_env()));
  options.on_load_finished = [holder, &app](platform::Window& window) { on_host_page_loaded(holder, app, window); };
  // A host window without its page would be an invisible sheet over the
  // desktop that swallows every click: it goes, and its pins with it.
  options.on_web_process_ended = [](platform::Window& window) { (void)window.destroy(); };
  auto built = app.build_window(options);
  if (!built) {
    velmora::logging::error(kTarget, "pin host window create failed", {{"err", built.error().message}});
    return std::unexpected(built.error());
  }
  adopt_window(store, **built);
  platform::post_to_main([holder, &app] { watch_pointer_for_host(holder, app); });
  core::e2e_report::append({{"event", "pin-host-created"}});
  return {};
}

void focus_shown_host_window(const PinStateHolder& holder, platform::App& app) {
  auto label = copy_host_label(holder);
  auto window = label ? app.window(*label) : nullptr;
  if (!window) return;
  if (auto shown = window->is_visible(); shown && *shown) (void)window->set_focus();
}

void toggle_pins_visibility(const PinStateHolder& holder, platform::App& app) {
  bool was_hidden = false;
  std::size_t count = 0;
  std::optional<std::string> label;
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    was_hidden = store.hidden;
    store.hidden = !store.hidden;
    label = store.host_label;
    count = store.pins.size();
    // A hidden page's menu and toolbar leave no part of the shape behind;
    // shown again, the page reports what it still shows.
    store.overlay_rects.clear();
  }
  if (auto window = label ? app.window(*label) : nullptr) {
    if (was_hidden) {
      platform::run_on_main([holder, &app] { reshape_host_window(holder, app); });
      (void)window->show();
      (void)window->eval(std::string(kOverlaysDroppedScript));
    } else {
      (void)window->hide();
    }
  }
  core::e2e_report::append({{"event", "pins-visibility"}, {"hidden", !was_hidden}, {"count", count}, {"sharedHost", true}});
}

HostPoint host_point_from_physical(const Rect& logical_bounds, platform::Position outer, double scale,
                                   platform::Position physical) {
  return {static_cast<double>(logical_bounds.x) + (physical.x - outer.x) / scale,
          static_cast<double>(logical_bounds.y) + (physical.y - outer.y) / scale};
}

void toggle_pin_click_through_at_cursor(const PinStateHolder& holder, platform::App& app) {
  // The geometry is read before the lock: off the main thread it waits for
  // the main loop.
  std::optional<HostPoint> point;
  if (auto cursor = app.cursor_position()) {
    if (auto label = copy_host_label(holder)) {
      if (auto window = app.window(*label)) point = cursor_in_host(*window, *cursor);
    }
  }
  std::optional<PinRecord> updated;
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    std::optional<PinRecord> pin;
    if (point && store.host_label) pin = hit_test_pins(store.pins, point->first, point->second);
    if (!pin && platform::e2e_test_mode() && !store.pins.empty()) pin = pins_by_z(store.pins).back();
    if (pin) {
      PinPatch patch;
      patch.clickThrough = !pin->clickThrough;
      updated = update_pin(store.pins, pin->id, patch);
    }
    if (!updated) {
      core::e2e_report::append({{"event", "pin-click-through"}, {"ok", false}, {"sharedHost", true}});
      return;
    }
  }
  push_host_snapshot(holder, app);
  update_host_mouse_ignore(holder, app, point);
  core::e2e_report::append({{"event", "pin-click-through"},
                            {"ok", true},
                            {"id", updated->id},
                            {"active", updated->clickThrough},
                            {"sharedHost", true}});
}

void update_host_mouse_ignore(const PinStateHolder& holder, platform::App& app, std::optional<HostPoint> point,
                              std::chrono::steady_clock::time_point seen) {
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    if (!store.host_label || seen < store.pointer_seen) return;
    store.pointer_seen = seen;
    const auto [ignore, hover] = pass_through_at(store, point);
    if (ignore == store.mouse_ignored && hover == store.hover_pin_id) return;
    const bool window_exists = app.window(*store.host_label) != nullptr;
    if (window_exists && ignore) start_poll_locked(holder, app, store);
    store.mouse_ignored = ignore;
    store.hover_pin_id = hover;
    core::e2e_report::append({{"event", "shared-host-mouse-ignore"},
                              {"ignored", ignore},
                              {"id", hover ? json(*hover) : json(nullptr)}});
    if (!window_exists) return;
  }
  platform::run_on_main([holder, &app] { apply_mouse_ignore(holder, app); });
}

void update_host_mouse_ignore_from_page(const PinStateHolder& holder, platform::App& app, HostPoint point) {
  const auto seen = std::chrono::steady_clock::now();
  if (holder.motion->watch && switches_at(holder, point)) {
    std::shared_ptr<platform::Window> window;
    if (auto label = copy_host_label(holder)) window = app.window(*label);
    auto cursor = app.cursor_position();
    if (window && cursor) {
      if (auto now = cursor_in_host_kept(holder, window, *cursor)) point = *now;
    }
  }
  update_host_mouse_ignore(holder, app, point, seen);
}

void cursor_poll_loop(const PinStateHolder& holder, platform::App& app) {
  for (;;) {
    const bool stopping = holder.poll->sleep();
    std::shared_ptr<platform::Window> window;
    {
      // The stop decision and the flag go together under the lock: a
      // decision that wants a poll either sees the flag clear and starts a
      // new one, or comes after this check and finds the poll still running.
      std::lock_guard lock(holder.store->mutex);
      auto& store = holder.store->value;
      if (!stopping && pin_app_handle(holder) != nullptr && store.host_label && store.mouse_ignored) {
        window = app.window(*store.host_label);
      }
      if (!window) {
        store.cursor_poll_running = false;
        return;
      }
    }
    const auto seen = std::chrono::steady_clock::now();
    auto cursor = app.cursor_position();
    if (!cursor) continue;
    if (auto point = cursor_in_host(*window, *cursor)) update_host_mouse_ignore(holder, app, point, seen);
  }
}

void close_pin(const PinStateHolder& holder, platform::App& app, const std::string& id, bool destroy) {
  std::size_t remaining = 0;
  std::optional<std::string> label;
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    auto found = store.pins.find(id);
    if (found == store.pins.end()) return;
    PinRecord closed = std::move(found->second);
    store.pins.erase(found);
    const std::int64_t keep = settings_of(holder).behavior.restorePinCount;
    if (!destroy && keep > 0) {
      store.closed_pins.insert(store.closed_pins.begin(), std::move(closed));
      if (store.closed_pins.size() > static_cast<std::size_t>(keep)) store.closed_pins.resize(static_cast<std::size_t>(keep));
    }
    remaining = store.pins.size();
    if (remaining == 0) {
      label = store.host_label;
      clear_host(store);
    }
  }
  if (remaining > 0) {
    push_host_snapshot(holder, app);
  } else {
    if (label) {
      if (auto window = app.window(*label)) (void)window->destroy();
    }
    core::e2e_report::append({{"event", "pin-host-closed"}, {"count", 0}});
  }
  core::e2e_report::append({{"event", "shared-pin-closed"}, {"id", id}, {"remaining", remaining}, {"destroyed", destroy}});
}

void close_all_pins(const PinStateHolder& holder) {
  std::size_t count = 0;
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    count = store.pins.size();
    store.pins.clear();
    clear_host(store);
  }
  core::e2e_report::append({{"event", "pin-host-closed"}, {"count", count}});
}

void on_host_window_destroyed(const PinStateHolder& holder, std::uint64_t instance) {
  {
    std::lock_guard lock(holder.store->mutex);
    const auto current = holder.store->value.host_instance;
    if (current != 0 && instance != current) {
      velmora::logging::info(kTarget, "late destroy report of an earlier pin host ignored");
      return;
    }
  }
  close_all_pins(holder);
  // A pin made since has a window of its own, and the watch goes on for it.
  if (!copy_host_label(holder)) holder.motion->watch.reset();
}

std::vector<std::string> pin_ids_bottom_first(const PinStateHolder& holder) {
  std::vector<PinRecord> pins;
  {
    std::lock_guard lock(holder.store->mutex);
    pins = pins_by_z(holder.store->value.pins);
  }
  std::vector<std::string> ids;
  ids.reserve(pins.size());
  for (const auto& pin : pins) ids.push_back(pin.id);
  return ids;
}

}  // namespace tarvio::pin::host
