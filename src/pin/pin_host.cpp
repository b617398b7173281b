// SPDX-License-Identifier: MIT
#include "pin/pin_host.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

#include "pin/pin_cursor_poll.hpp"
#include "pin/pin_push.hpp"

namespace tarvio::pin::host {
namespace {

// Changes and queries the pins of a PinStore and builds the holder that shares it. zIndex ties the
// operations together: raise_pin hands out numbers from next_z, pins_by_z sorts by them, and
// hit_test_pins walks from the highest down, asking pin_shows_at for each pin. update_pin is where
// patches meet their limits. Of these functions copy_host_label locks the store mutex itself; the
// others that take pins or a store rely on the caller's lock.
bool is_plain(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
  });
}

// One empty string for all default-built texts: they allocate nothing, and str() always has
// something to dereference.
const std::shared_ptr<const std::string>& empty_text() {
  static const auto empty = std::make_shared<const std::string>();
  return empty;
}

double clamp_number(double value, double low, double high) { return std::min(std::max(value, low), high); }

// fmod keeps the sign of its input, hence the correction: -90 becomes 270, and 450 becomes 90.
double wrap_degrees(double value) {
  double r = std::fmod(value, 360.0);
  if (r < 0) r += 360.0;
  // -1e-20 wraps to 360 in floating point; the range excludes it.
  return r >= 360.0 ? 0.0 : r;
}

double round_origin(double value, std::int64_t limit) {
  // Not-a-number is replaced first because it would come through min and max unchanged.
  const double rounded = std::isnan(value) ? 0.0 : std::round(value);
  return clamp_number(rounded, 0.0, static_cast<double>(std::max<std::int64_t>(limit, 0)));
}

}  // namespace

SharedText::SharedText() : text_(empty_text()) {}
// plain_ reads *text_, so text_ must stay declared before it. The text is scanned once here, and
// copies carry the answer along.
SharedText::SharedText(std::string text)
    : text_(std::make_shared<const std::string>(std::move(text))), plain_(is_plain(*text_)) {}

// All ports stay unset here, and calling an empty std::function throws, so a port has to be tested
// before use.
PinStateHolder::PinStateHolder() : PinStateHolder(PinPorts{}) {}

PinStateHolder::PinStateHolder(PinPorts pin_ports)
    : store(std::make_shared<GuardedPinStore>()),
      ports(std::make_shared<const PinPorts>(std::move(pin_ports))),
      push(std::make_shared<PushState>()),
      poll(std::make_shared<CursorPoll>()),
      motion(std::make_shared<PointerMotionSlot>()) {}

// Joins existing parts, so the new holder works on the same store and lock as the one they came
// from.
PinStateHolder::PinStateHolder(std::shared_ptr<GuardedPinStore> store_part, std::shared_ptr<const PinPorts> ports_part,
                               std::shared_ptr<PushState> push_part, std::shared_ptr<CursorPoll> poll_part,
                               std::shared_ptr<PointerMotionSlot> motion_part)
    : store(std::move(store_part)),
      ports(std::move(ports_part)),
      push(std::move(push_part)),
      poll(std::move(poll_part)),
      motion(std::move(motion_part)) {}

std::optional<PinRecord> update_pin(PinMap& pins, const std::string& id, const PinPatch& patch) {
  auto found = pins.find(id);
  if (found == pins.end()) return std::nullopt;
  // Works on a copy and writes it back at the end, so the stored record changes in one step.
  PinRecord next = found->second;
  if (patch.bounds) {
    next.bounds = *patch.bounds;
    next.bounds.width = std::max(patch.bounds->width, kMinPinSide);
    next.bounds.height = std::max(patch.bounds->height, kMinPinSide);
  }
  // Clamped even when the patch has no scale; the same goes for opacity, rotation and origin.
  next.scale = clamp_number(patch.scale.value_or(next.scale), 0.1, 5.0);
  next.opacity = clamp_number(patch.opacity.value_or(next.opacity), 0.1, 1.0);
  next.rotation = wrap_degrees(patch.rotation.value_or(next.rotation));
  const Origin origin = patch.transformOrigin.value_or(next.transformOrigin);
  // Must follow the bounds: shrinking a 300 × 200 box to 100 × 80 pulls an origin of (150, 100) in
  // to (100, 80), even if the patch names no origin.
  next.transformOrigin = {round_origin(origin.x, next.bounds.width), round_origin(origin.y, next.bounds.height)};
  if (patch.flipX) next.flipX = *patch.flipX;
  if (patch.flipY) next.flipY = *patch.flipY;
  if (patch.thumbnail) next.thumbnail = *patch.thumbnail;
  if (patch.thumbnailOriginalBounds) next.thumbnailOriginalBounds = *patch.thumbnailOriginalBounds;
  if (patch.clickThrough) next.clickThrough = *patch.clickThrough;
  found->second = next;
  return next;
}

std::vector<PinRecord> pins_by_z(const PinMap& pins) {
  std::vector<PinRecord> sorted;
  sorted.reserve(pins.size());
  for (const auto& [id, pin] : pins) sorted.push_back(pin);
  // The map yields the pins by id, so pins with equal zIndex come out in id order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.zIndex < b.zIndex; });
  return sorted;
}

bool raise_pin(PinStore& store, const std::string& id) {
  auto found = store.pins.find(id);
  if (found == store.pins.end()) return false;
  found->second.zIndex = store.next_z++;
  // The pin that receives 1000 moves next_z to 1001 and triggers the renumbering. Three pins then
  // get 1, 2 and 3, next_z is 4, and the raised pin is still on top.
  if (store.next_z <= kZCeiling) return true;
  std::vector<std::string> order;
  for (const auto& pin : pins_by_z(store.pins)) order.push_back(pin.id);
  store.next_z = 1;
  // Relies on each record's id being its map key; operator[] would insert a blank pin for any
  // other id.
  for (const auto& pin_id : order) store.pins[pin_id].zIndex = store.next_z++;
  return true;
}

bool pin_shows_at(const PinRecord& pin, double x, double y) {
  // The page draws the box through "scale(a, b) rotate(θ)" about the origin:
  // take the point back through it into the untransformed box.
  const double ox = static_cast<double>(pin.bounds.x) + pin.transformOrigin.x;
  const double oy = static_cast<double>(pin.bounds.y) + pin.transformOrigin.y;
  const double scale = std::max(0.0001, pin.scale);
  // Undoes scale and flip before the rotation, the reverse of how they are applied. The lower
  // limit on scale avoids a division by zero.
  const double ux = (x - ox) / (scale * (pin.flipX == -1 ? -1 : 1));
  const double uy = (y - oy) / (scale * (pin.flipY == -1 ? -1 : 1));
  const double theta = pin.rotation * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // Cosines of right angles are not exactly zero: an edge stays an edge.
  const auto tidy = [](double v) { return std::abs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
  // A box at (100, 100) of 200 × 100 with origin (100, 50), turned by 90 degrees, is hit at (200,
  // 240): ux is 0, uy is 90, which gives (190, 50), inside the box.
  const double qx = tidy(pin.transformOrigin.x + c * ux + s * uy);
  const double qy = tidy(pin.transformOrigin.y - s * ux + c * uy);
  return qx >= 0 && qx < static_cast<double>(pin.bounds.width) && qy >= 0 && qy < static_cast<double>(pin.bounds.height);
}

std::optional<PinRecord> hit_test_pins(const PinMap& pins, double x, double y) {
  auto sorted = pins_by_z(pins);
  // A stable sort does not reverse equals, so at the same zIndex the smaller id is tested first.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.zIndex > b.zIndex; });
  for (const auto& pin : sorted) {
    if (pin_shows_at(pin, x, y)) return pin;
  }
  return std::nullopt;
}

// Do not call it with the store lock held: the mutex is not recursive.
std::optional<std::string> copy_host_label(const PinStateHolder& holder) {
  std::lock_guard lock(holder.store->mutex);
  return holder.store->value.host_label;
}

std::int64_t round_i64(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The literal is 2^63, one more than the largest 64-bit value, and casting it would be
  // undefined.
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

Rect logical_bounds_from(platform::Position position, platform::Size size, double scale) {
  return {round_i64(position.x / scale), round_i64(position.y / scale), round_i64(size.width / scale),
          round_i64(size.height / scale)};
}

Rect host_logical_bounds(platform::Window& window) {
  auto position = window.outer_position();
  auto size = window.outer_size();
  auto scale = window.scale_factor();
  // The empty rectangle has no area, so overlay_rects_from_page keeps nothing for such a host.
  if (!position || !size || !scale) return {};
  return logical_bounds_from(*position, *size, *scale);
}

}  // namespace tarvio::pin::host
