// SPDX-License-Identifier: MIT
#include "pin/pin_commands.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/e2e_report.hpp"
#include "pin/pin_geometry.hpp"
#include "pin/pin_push.hpp"
#include "pin/pin_window.hpp"

namespace tarvio::pin::host {
namespace {

using json = nlohmann::json;

// Applies the pin page's commands to the shared pin store and pushes the result back to the page.
// The handlers at the end unpack positional arguments and call the host functions above them. A
// command that changes a pin does so under the store lock, releases it, then pushes a snapshot and
// records an event through finish; when the pin is missing or the input is refused, it returns
// before either. Moving takes the lock several times, because the snap search has to run outside
// it.
std::optional<PinRecord> find_pin(const PinStateHolder& holder, const std::string& id) {
  std::lock_guard lock(holder.store->mutex);
  auto found = holder.store->value.pins.find(id);
  if (found == holder.store->value.pins.end()) return std::nullopt;
  return found->second;
}

// Looks the pin up and applies the patch built from it, under one lock;
// true when the pin was there.
template <typename MakePatch>
bool patch_pin(const PinStateHolder& holder, const std::string& id, MakePatch make_patch) {
  // One lock spans the lookup, the building of the patch and the update, so the patch always rests
  // on the record it changes. make_patch therefore runs with the lock held and should work only
  // from the record it is given.
  std::lock_guard lock(holder.store->mutex);
  auto& pins = holder.store->value.pins;
  auto found = pins.find(id);
  if (found == pins.end()) return false;
  auto patch = make_patch(found->second);
  // An empty patch is how make_patch refuses its input; the caller sees false, as for an unknown
  // id, and pushes nothing.
  if (!patch) return false;
  return update_pin(pins, id, *patch).has_value();
}

// Called once the store lock has been released. The push comes first, so a recorded event means
// that the push call has already returned.
void finish(const PinStateHolder& holder, platform::App& app, json record) {
  push_host_snapshot(holder, app);
  core::e2e_report::append(std::move(record));
}

// Collects what a moving pin can snap to: the other pins, then the windows when a window port is
// set. The moving pin is left out, or it would find its own edges at distance zero.
std::vector<Rect> snap_candidates(const PinStateHolder& holder, const std::string& moving) {
  std::vector<Rect> candidates;
  {
    // The lock covers only the reading of the pins; the window and monitor ports are called after
    // it is released.
    std::lock_guard lock(holder.store->mutex);
    for (const auto& pin : pins_by_z(holder.store->value.pins)) {
      if (pin.id != moving) candidates.push_back(pin.bounds);
    }
  }
  const auto& ports = *holder.ports;
  if (ports.windows) {
    const auto monitors = ports.monitors ? ports.monitors() : std::vector<core::capture::MonitorInfo>{};
    // The first monitor's scale serves for every window; with no monitor known it is 1.0.
    const double first_scale = monitors.empty() ? 1.0 : monitors.front().scale;
    for (const auto& rect : windows_in_host_pixels(ports.windows(), first_scale)) candidates.push_back(rect);
  }
  return candidates;
}

}  // namespace

// Gives the snapshot as text and passes on a serialization error; pin_host_get_snapshot answers
// with the value and skips this step.
std::expected<std::string, std::string> snapshot_json(const PinStateHolder& holder, platform::App& app) {
  return serialize_host_snapshot(build_host_snapshot(holder, app));
}

void host_ready(const PinStateHolder& holder, platform::App& app) {
  // A page that says it is ready has none of the pins yet.
  forget_page_state(*holder.push);
  // Copied out under the lock, so that the report and the push below run without it.
  std::size_t count = 0;
  {
    std::lock_guard lock(holder.store->mutex);
    count = holder.store->value.pins.size();
  }
  core::e2e_report::append({{"event", "pin-host-ready"}, {"count", count}});
  push_host_snapshot(holder, app);
}

void activate_pin(const PinStateHolder& holder, platform::App& app, const std::string& id) {
  {
    std::lock_guard lock(holder.store->mutex);
    // False ends the command without a push or an event.
    if (!raise_pin(holder.store->value, id)) return;
  }
  finish(holder, app, {{"event", "shared-pin-activated"}, {"id", id}});
}

void move_pin_by(const PinStateHolder& holder, platform::App& app, const std::string& id, double dx, double dy,
                 bool snap) {
  const std::int64_t rdx = round_i64(dx);
  const std::int64_t rdy = round_i64(dy);
  // Works on a copy, since snap_candidates takes the store lock itself and the ports may be slow
  // to answer.
  auto pin = find_pin(holder, id);
  if (!pin) return;
  const Rect start = pin->bounds;
  const std::int64_t tx = start.x + rdx;
  const std::int64_t ty = start.y + rdy;
  // Without snapping the target is simply the start plus the rounded displacement.
  SnapOutcome target{tx, ty};
  if (snap) {
    target = snap_position(static_cast<double>(tx), static_cast<double>(ty), static_cast<double>(start.width),
                           static_cast<double>(start.height), snap_candidates(holder, id));
  }
  // The move is a displacement on top of whatever the pin is now: a change
  // made meanwhile by another command is kept.
  const bool moved = patch_pin(holder, id, [&](const PinRecord& now) {
    PinPatch patch;
    // Only the difference between target and start is applied. With start.x 100 and dx 30, a snap
    // to 128 gives a difference of 28; if the pin has meanwhile moved to 110, it ends at 138. The
    // size comes from the current record too, so a resize made in between survives.
    patch.bounds = Rect{now.bounds.x + (target.x - start.x), now.bounds.y + (target.y - start.y), now.bounds.width,
                        now.bounds.height};
    return std::optional(patch);
  });
  if (!moved) return;
  // The snapped field is true only when snapping changed the target, not whenever it was asked
  // for.
  finish(holder, app,
         {{"event", "shared-pin-moved"},
          {"id", id},
          {"x", target.x},
          {"y", target.y},
          {"snapped", snap && (target.x != tx || target.y != ty)}});
}

void resize_pin_by(const PinStateHolder& holder, platform::App& app, const std::string& id, const std::string& edge,
                   double dx, double dy) {
  const std::int64_t rdx = round_i64(dx);
  const std::int64_t rdy = round_i64(dy);
  // The new bounds are computed from the record under the lock, so successive resizes add up and
  // none works from an outdated size.
  const bool resized = patch_pin(holder, id, [&](const PinRecord& pin) -> std::optional<PinPatch> {
    // An unknown edge gives no patch, so the pin stays as it is and no event is recorded.
    if (!valid_edge(edge)) return std::nullopt;
    PinPatch patch;
    patch.bounds = resize_bounds(pin.bounds, edge, rdx, rdy);
    return patch;
  });
  if (!resized) return;
  finish(holder, app, {{"event", "shared-pin-resized"}, {"id", id}, {"edge", edge}});
}

void toggle_pin_thumbnail(const PinStateHolder& holder, platform::App& app, const std::string& id) {
  // The patch is derived from the current record under the lock, so two quick toggles each see the
  // other's result.
  if (!patch_pin(holder, id, [](const PinRecord& pin) { return std::optional(thumbnail_patch(pin)); })) return;
  finish(holder, app, {{"event", "shared-pin-thumbnail"}, {"id", id}});
}

void transform_pin(const PinStateHolder& holder, platform::App& app, const std::string& id, const json& action) {
  // The action is read before the lock is taken; one that cannot be read leaves the store
  // untouched.
  const auto read = read_transform_action(action);
  if (!read) return;
  if (!patch_pin(holder, id, [&](const PinRecord& pin) { return std::optional(transform_patch(pin, *read)); })) return;
  finish(holder, app, {{"event", "shared-pin-transform"}, {"id", id}});
}

void pointer_at(const PinStateHolder& holder, platform::App& app, double x, double y) {
  // NaN and infinity are dropped here, as comparisons with NaN are false and would make a hit test
  // meaningless.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  update_host_mouse_ignore_from_page(holder, app, HostPoint{x, y});
}

void set_overlay_rects(const PinStateHolder& holder, platform::App& app, const json& rects) {
  // The label is copied under its own short lock, so it can be out of date by the time the
  // rectangles are stored; it is compared again below.
  auto label = copy_host_label(holder);
  if (!label) return;
  auto window = app.window(*label);
  if (!window) return;
  // Read before the lock: the window's geometry comes from the main thread.
  auto overlays = overlay_rects_from_page(rects, host_logical_bounds(*window));
  {
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    // Rectangles measured against a window that is no longer the host are discarded. An unchanged
    // list returns early and spares the window a reshape.
    if (store.host_label != label || store.overlay_rects == overlays) return;
    store.overlay_rects = std::move(overlays);
  }
  // Runs after the lock is released and before the command returns.
  reshape_host_window(holder, app);
}

void host_closed(const PinStateHolder& holder, platform::App& app) {
  // The store is emptied first, then the window is destroyed; a failure to destroy it is ignored.
  close_all_pins(holder);
  // Left standing, the window would keep its label and every later pin
  // would fail to build its own.
  if (auto window = app.window(kHostLabel)) (void)window->destroy();
}

}  // namespace tarvio::pin::host

namespace tarvio::pin::handlers {
namespace {

host::PinStateHolder& holder_of(Call& call) { return call.app.states().state<host::PinStateHolder>(); }
// The reference points into the call's arguments, so it is valid only while the call is. A missing
// index or an argument of another type throws, and the handlers here do not catch it.
const std::string& text_arg(Call& call, std::size_t index) { return std::get<std::string>(call.args.at(index)); }
// Only an argument held as a double is accepted; another alternative of the variant throws, even
// if it is a number.
double number_arg(Call& call, std::size_t index) { return std::get<double>(call.args.at(index)); }

}  // namespace

Answer pin_host_get_snapshot(Call& call) {
  // Built as a value, not parsed back from the push's text: a 4K pin's
  // data URL is megabytes.
  return host::snapshot_value(host::build_host_snapshot(holder_of(call), call.app));
}

Answer pin_host_ready(Call& call) {
  host::host_ready(holder_of(call), call.app);
  return nullptr;
}

Answer pin_host_activate(Call& call) {
  host::activate_pin(holder_of(call), call.app, text_arg(call, 0));
  return nullptr;
}

Answer pin_host_move_by(Call& call) {
  // An argument that is not a bool counts as no snapping, but the fourth position must exist,
  // since at() throws without it.
  const auto* snap = std::get_if<bool>(&call.args.at(3));
  host::move_pin_by(holder_of(call), call.app, text_arg(call, 0), number_arg(call, 1), number_arg(call, 2),
                    snap != nullptr && *snap);
  return nullptr;
}

Answer pin_host_resize_by(Call& call) {
  host::resize_pin_by(holder_of(call), call.app, text_arg(call, 0), text_arg(call, 1), number_arg(call, 2),
                      number_arg(call, 3));
  return nullptr;
}

Answer pin_host_toggle_thumbnail(Call& call) {
  host::toggle_pin_thumbnail(holder_of(call), call.app, text_arg(call, 0));
  return nullptr;
}

Answer pin_host_transform(Call& call) {
  host::transform_pin(holder_of(call), call.app, text_arg(call, 0), std::get<nlohmann::json>(call.args.at(1)));
  return nullptr;
}

Answer pin_host_pointer_at(Call& call) {
  host::pointer_at(holder_of(call), call.app, number_arg(call, 0), number_arg(call, 1));
  return nullptr;
}

// Shares close_pin with pin_host_destroy; the two differ only in the last flag.
Answer pin_host_close(Call& call) {
  host::close_pin(holder_of(call), call.app, text_arg(call, 0), false);
  return nullptr;
}

Answer pin_host_destroy(Call& call) {
  host::close_pin(holder_of(call), call.app, text_arg(call, 0), true);
  return nullptr;
}

Answer pin_host_set_overlay_rects(Call& call) {
  host::set_overlay_rects(holder_of(call), call.app, std::get<nlohmann::json>(call.args.at(0)));
  return nullptr;
}

// Reads no arguments, because it acts on all pins at once and not on one id.
Answer pin_host_on_closed(Call& call) {
  host::host_closed(holder_of(call), call.app);
  return nullptr;
}

}  // namespace tarvio::pin::handlers
