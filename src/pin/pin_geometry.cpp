// SPDX-License-Identifier: MIT
#include "pin/pin_geometry.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tarvio::pin::host {

// Snapping, resizing, thumbnails, transform steps and overlay clipping, worked out from the
// arguments alone. Rectangle results are whole host-logical pixels, rounded with round_i64 or
// floor and ceil. The thumbnail and transform functions answer a PinPatch that changes nothing by
// itself and may hold values out of range: update_pin in pin_host.cpp applies and clamps it. Page
// input arrives as JSON, and what does not fit is dropped or answered with nothing, not thrown.
double snap_axis(double target, double size, const std::vector<std::pair<double, double>>& candidates) {
  double best = target;
  // Starts above the snap distance because the comparison below is strict: for a target of 100 and
  // an edge at 112 the distance 12 must still be less than 13.
  double limit = kSnapDistance + 1;
  for (const auto& [start, length] : candidates) {
    // For a pin 50 wide and a candidate (200, 100) the tried positions are 200, 300, 150 and 250.
    for (double position : {start, start + length, start - size, start + length - size}) {
      const double distance = std::abs(position - target);
      if (distance < limit && distance <= kSnapDistance) {
        best = position;
        limit = distance;
      }
    }
  }
  return best;
}

// The axes are decided separately, so x may snap to one rectangle and y to another, even to one
// far away on the other axis. A target that snaps to nothing is still rounded to a whole pixel.
SnapOutcome snap_position(double tx, double ty, double width, double height, const std::vector<Rect>& candidates) {
  std::vector<std::pair<double, double>> horizontal, vertical;
  horizontal.reserve(candidates.size());
  vertical.reserve(candidates.size());
  for (const auto& c : candidates) {
    horizontal.emplace_back(static_cast<double>(c.x), static_cast<double>(c.width));
    vertical.emplace_back(static_cast<double>(c.y), static_cast<double>(c.height));
  }
  return {round_i64(snap_axis(tx, width, horizontal)), round_i64(snap_axis(ty, height, vertical))};
}

std::vector<Rect> windows_in_host_pixels(const std::vector<Rect>& windows, double first_scale) {
  // Zero, a negative scale and not-a-number all fail this comparison and count as 1, which keeps
  // the divisions below defined.
  const double s = first_scale > 0 ? first_scale : 1.0;
  std::vector<Rect> out;
  out.reserve(windows.size());
  for (const auto& w : windows) {
    out.push_back({round_i64(w.x / s), round_i64(w.y / s), round_i64(w.width / s), round_i64(w.height / s)});
  }
  return out;
}

// Only the letters and the length are checked: "ww" and "ew" pass too, and resize_bounds settles
// them by its fixed precedence.
bool valid_edge(std::string_view edge) {
  if (edge.empty() || edge.size() > 2) return false;
  return std::all_of(edge.begin(), edge.end(), [](char c) { return c == 'n' || c == 's' || c == 'e' || c == 'w'; });
}

// An edge without a known letter returns the bounds unchanged. Both axes may change in one call,
// as for "nw".
Rect resize_bounds(const Rect& b, std::string_view edge, std::int64_t dx, std::int64_t dy) {
  Rect next = b;
  if (edge.find('w') != std::string_view::npos) {
    next.width = std::max(kMinPinSide, b.width - dx);
    // The position follows from the clamped width, not from dx, so the right edge stays put at the
    // minimum. With x 100, width 100 and dx 80 the width becomes 40 and x 160, and the right edge
    // is still 200.
    next.x = b.x + (b.width - next.width);
  } else if (edge.find('e') != std::string_view::npos) {
    next.width = std::max(kMinPinSide, b.width + dx);
  }
  if (edge.find('n') != std::string_view::npos) {
    next.height = std::max(kMinPinSide, b.height - dy);
    next.y = b.y + (b.height - next.height);
  } else if (edge.find('s') != std::string_view::npos) {
    next.height = std::max(kMinPinSide, b.height + dy);
  }
  return next;
}

// Works as a toggle on pin.thumbnail: the shrinking patch records the bounds that the next patch
// restores.
PinPatch thumbnail_patch(const PinRecord& pin) {
  PinPatch patch;
  const Rect& b = pin.bounds;
  if (!pin.thumbnail) {
    // Capped at 1 so the factor never enlarges. A 1000 × 500 pin gets 0.18 and becomes 180 × 90,
    // moved by (410, 205) to keep its centre.
    const double f = std::min(180.0 / static_cast<double>(std::max(b.width, b.height)), 1.0);
    // The minimum sides win over the proportions: 1000 × 100 gives 180 × 60, and a 40 × 40 pin
    // grows to 80 × 60.
    const std::int64_t w = std::max<std::int64_t>(80, round_i64(static_cast<double>(b.width) * f));
    const std::int64_t h = std::max<std::int64_t>(60, round_i64(static_cast<double>(b.height) * f));
    patch.bounds = Rect{b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h};
    patch.thumbnailOriginalBounds = std::optional<Rect>(b);
    patch.thumbnail = true;
  } else {
    patch.bounds = pin.thumbnailOriginalBounds.value_or(b);
    // A present but empty value, which clears the record; leaving the member absent would keep the
    // old bounds.
    patch.thumbnailOriginalBounds = std::optional<Rect>();
    patch.thumbnail = false;
  }
  return patch;
}

std::optional<PinTransformAction> read_transform_action(const nlohmann::json& action) {
  if (!action.is_object() || action.empty()) return std::nullopt;
  auto kind = action.find("kind");
  if (kind == action.end() || !kind->is_string()) return std::nullopt;
  const auto& name = kind->get_ref<const std::string&>();
  // Compared exactly, with no tolerance: 0.1 in JSON text parses to the same double as the literal
  // here, while a computed 0.3 - 0.2 differs and is refused. The sign is kept in the answer.
  auto delta_is = [&](double a) {
    auto delta = action.find("delta");
    if (delta == action.end() || !delta->is_number()) return std::optional<double>();
    const double d = delta->get<double>();
    return d == a || d == -a ? std::optional<double>(d) : std::nullopt;
  };
  if (name == "scale") {
    auto delta = delta_is(0.1);
    auto origin = action.find("origin");
    if (!delta || origin == action.end() || !origin->is_object()) return std::nullopt;
    auto x = origin->find("x");
    auto y = origin->find("y");
    // The origin may be any pair of numbers at this point; update_pin rounds it and keeps it
    // inside the box.
    if (x == origin->end() || y == origin->end() || !x->is_number() || !y->is_number()) return std::nullopt;
    return PinTransformAction{TransformKind::Scale, *delta, {x->get<double>(), y->get<double>()}};
  }
  if (name == "opacity") {
    if (auto delta = delta_is(0.05)) return PinTransformAction{TransformKind::Opacity, *delta, {}};
    return std::nullopt;
  }
  if (name == "rotate") {
    if (auto delta = delta_is(90)) return PinTransformAction{TransformKind::Rotate, *delta, {}};
    return std::nullopt;
  }
  if (name == "flip-x") return PinTransformAction{TransformKind::FlipX, 0, {}};
  if (name == "flip-y") return PinTransformAction{TransformKind::FlipY, 0, {}};
  if (name == "reset") return PinTransformAction{TransformKind::Reset, 0, {}};
  return std::nullopt;
}

// Adds the step to the pin's present value without limits. Scale 5 plus 0.1 leaves here as 5.1 and
// is cut to 5 by update_pin; rotation 270 plus 90 leaves as 360 and wraps to 0.
PinPatch transform_patch(const PinRecord& pin, const PinTransformAction& action) {
  PinPatch patch;
  switch (action.kind) {
    case TransformKind::Scale:
      patch.scale = pin.scale + action.delta;
      patch.transformOrigin = action.origin;
      break;
    case TransformKind::Opacity: patch.opacity = pin.opacity + action.delta; break;
    case TransformKind::Rotate: patch.rotation = pin.rotation + action.delta; break;
    case TransformKind::FlipX: patch.flipX = -pin.flipX; break;
    case TransformKind::FlipY: patch.flipY = -pin.flipY; break;
    case TransformKind::Reset:
      patch.scale = 1;
      patch.opacity = 1;
      patch.rotation = 0;
      patch.flipX = 1;
      patch.flipY = 1;
      // The centre of the box, (150, 100) for 300 × 200. Reset leaves bounds and thumbnail state
      // alone.
      patch.transformOrigin = Origin{static_cast<double>(pin.bounds.width) * 0.5,
                                     static_cast<double>(pin.bounds.height) * 0.5};
      break;
  }
  return patch;
}

namespace {

std::optional<double> finite_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  // Not-a-number must stop here: it would pass the "<= 0" tests of the caller, and its cast to an
  // integer is undefined.
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Saturates far outside any screen, so the clip below sees no overflow.
std::int64_t to_pixel(double value) { return static_cast<std::int64_t>(std::clamp(value, -1e9, 1e9)); }

}  // namespace

std::vector<Rect> overlay_rects_from_page(const nlohmann::json& rects, const Rect& host) {
  std::vector<Rect> out;
  if (!rects.is_array()) return out;
  for (const auto& entry : rects) {
    // Counts the rectangles kept, so dropped entries do not use up places.
    if (out.size() == kMaxOverlayRects) break;
    if (!entry.is_object()) continue;
    const auto x = finite_member(entry, "x");
    const auto y = finite_member(entry, "y");
    const auto width = finite_member(entry, "width");
    const auto height = finite_member(entry, "height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) continue;
    // Clipping happens in window coordinates, before the host origin is added. For a host at (100,
    // 50), an entry at (-5.5, 10.2) sized 20 × 5.5 spans 0..15 and 10..16 and becomes {100, 60,
    // 15, 6}.
    const std::int64_t left = std::max(to_pixel(std::floor(*x)), std::int64_t{0});
    const std::int64_t top = std::max(to_pixel(std::floor(*y)), std::int64_t{0});
    const std::int64_t right = std::min(to_pixel(std::ceil(*x + *width)), host.width);
    const std::int64_t bottom = std::min(to_pixel(std::ceil(*y + *height)), host.height);
    if (right <= left || bottom <= top) continue;
    out.push_back({host.x + left, host.y + top, right - left, bottom - top});
  }
  return out;
}

// A rectangle at x 10 with width 5 holds 14.9 but not 15, so neighbours that touch share no point.
// An empty list gives false.
bool point_in_any(const std::vector<Rect>& rects, double x, double y) {
  return std::any_of(rects.begin(), rects.end(), [x, y](const Rect& r) {
    return x >= static_cast<double>(r.x) && x < static_cast<double>(r.x + r.width) &&
           y >= static_cast<double>(r.y) && y < static_cast<double>(r.y + r.height);
  });
}

}  // namespace tarvio::pin::host
