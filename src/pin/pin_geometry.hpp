// SPDX-License-Identifier: MIT
#pragma once
// The arithmetic of the pin geometry commands: snapping a move to other pins
// and windows, resizing by an edge, the thumbnail box and the transform
// actions of the page. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

inline constexpr double kSnapDistance = 12;

// One axis: the target, or the nearest candidate edge position within 12
// pixels (left edges aligned, the pin's left on the candidate's right, its
// right on the candidate's left, right edges aligned); ties keep the first in
// list order. Candidates are (start, length) on this axis.
double snap_axis(double target, double size, const std::vector<std::pair<double, double>>& candidates);

struct SnapOutcome {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
SnapOutcome snap_position(double tx, double ty, double width, double height, const std::vector<Rect>& candidates);

// Window rectangles (physical pixels) in host-logical pixels: divided by the
// first display's scale, as the host area is. At scale 1 this is the
// identity, and on this platform every display has the same integer scale.
std::vector<Rect> windows_in_host_pixels(const std::vector<Rect>& windows, double first_scale);

// "n", "s", "e", "w" and pairs of them (1 or 2 bytes, lower case).
bool valid_edge(std::string_view edge);
// New bounds for a resize by (dx, dy) at the edge: "w" before "e", "n"
// before "s", each side at least 40 with the opposite edge kept.
Rect resize_bounds(const Rect& bounds, std::string_view edge, std::int64_t dx, std::int64_t dy);

// Shrinks to a thumbnail (longest side 180, at least 80 × 60, centre kept)
// or restores the recorded bounds.
PinPatch thumbnail_patch(const PinRecord& pin);

// The page's overlay rectangles ({x, y, width, height} in page CSS pixels,
// which are the host window's logical pixels: the view is not zoomed) in
// host-logical pixels: moved by the window's origin, rounded outwards and
// clipped to the window. Entries that are not such objects, have
// non-finite members or nothing left after clipping are dropped; at most
// kMaxOverlayRects are kept. Anything but an array is no rectangles.
inline constexpr std::size_t kMaxOverlayRects = 32;
std::vector<Rect> overlay_rects_from_page(const nlohmann::json& rects, const Rect& host);

// Whether the point lies in one of the rectangles (half-open, as the pin
// hit test).
bool point_in_any(const std::vector<Rect>& rects, double x, double y);

enum class TransformKind { Scale, Opacity, Rotate, FlipX, FlipY, Reset };
struct PinTransformAction {
  TransformKind kind = TransformKind::Reset;
  double delta = 0;
  Origin origin;
};
// Only the page's fixed steps count: scale ±0.1 with a numeric origin,
// opacity ±0.05, rotate ±90; flips and reset without a delta.
std::optional<PinTransformAction> read_transform_action(const nlohmann::json& action);
PinPatch transform_patch(const PinRecord& pin, const PinTransformAction& action);

}  // namespace tarvio::pin::host
