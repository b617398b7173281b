// SPDX-License-Identifier: MIT
#include "snip/uia_elements.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "platform/env.hpp"
#include "snip/uia_in_process.hpp"
#include "snip/snip_commands.hpp"

namespace tarvio::snip {
namespace {

using json = nlohmann::json;
constexpr std::string_view kTarget = "tarvio_app_lib::snip";
// Compared after rounding and inclusive: a side of 8 is kept, a side of 7 drops the element.
constexpr std::int64_t kMinFixtureSide = 8;

struct DisplayArea {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// Copies the few numbers needed while the mutex is held, so the element query that follows runs
// without blocking the session. Empty when no session is active or the display has no frozen
// screen.
std::optional<DisplayArea> frozen_area(GuardedSnipState& state, std::int64_t display_id) {
  std::lock_guard lock(state.mutex);
  const auto& s = state.value;
  if (!s.active) return std::nullopt;
  for (const auto& screen : s.frozen_screens) {
    if (screen.displayId == display_id) return DisplayArea{screen.x, screen.y, screen.physicalWidth, screen.physicalHeight};
  }
  return std::nullopt;
}

bool has_numbers(const json& item) {
  if (item.empty()) return false;
  for (const char* key : {"x", "y", "width", "height"}) {
    auto found = item.find(key);
    if (found == item.end() || !found->is_number()) return false;
  }
  return true;
}

// The in-process walk goes first and the helper is asked only when it fails, unless the
// environment selects the helper alone. An unset variable reads as empty text, which does not
// select it.
UiaAnswer query_backends(std::int64_t sx, std::int64_t sy, const ElementBackends& backends) {
  if (helper_backend_only(platform::env_value("TV_UIA_BACKEND").value_or(""))) return backends.helper(sx, sy);
  auto found = backends.in_process(sx, sy);
  if (found) return found;
  // A spot without elements of its own is common, and a failed walk has
  // said why already: the helper's second look is routine.
  velmora::logging::debug(kTarget, "in-process element walk gave nothing, asking the element helper",
                          {{"reason", found.error()}});
  return backends.helper(sx, sy);
}

}  // namespace

ElementBackends program_element_backends() {
  return {[](std::int64_t x, std::int64_t y) { return dump_uia_in_process(x, y); },
          [](std::int64_t x, std::int64_t y) { return query_uia_helper(x, y); }};
}

// Makes one query and throws the answer away. It asks just the backend that query_backends would
// try first, with no second attempt, and does nothing when a test fixture would answer in place of
// the backends.
void warm_element_lookup(std::int64_t sx, std::int64_t sy, const ElementBackends& backends) {
  if (platform::env_value("E2E_UIA_ELEMENT") && platform::e2e_test_mode()) return;
  const bool helper_only = helper_backend_only(platform::env_value("TV_UIA_BACKEND").value_or(""));
  (void)(helper_only ? backends.helper(sx, sy) : backends.in_process(sx, sy));
}

bool helper_backend_only(std::string_view text) {
  // The length test guards the two index reads. Setting bit 0x20 turns an ASCII capital into its
  // small letter, so "PS", "Ps" and "ps" all match.
  return text.size() == 2 && (text[0] | 0x20) == 'p' && (text[1] | 0x20) == 's';
}

std::vector<AutomationElement> fixture_elements(std::string_view text, std::int64_t display_id) {
  // The last argument turns exceptions off; malformed text comes back as a discarded value and
  // yields no elements.
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return {};
  // One object without all four numbers voids the whole fixture, even if it is meant for another
  // display. Checking up front also lets the second loop read the fields without looking for them;
  // items that are not objects are merely skipped there.
  for (const auto& item : value) {
    if (item.is_object() && !has_numbers(item)) return {};
  }
  std::vector<AutomationElement> out;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    // An item without a numeric "displayId" counts for every display.
    if (auto id = item.find("displayId");
        id != item.end() && id->is_number() && id->get<double>() != static_cast<double>(display_id)) {
      continue;
    }
    const auto width = round_delta(item["width"].get<double>()), height = round_delta(item["height"].get<double>());
    if (width < kMinFixtureSide || height < kMinFixtureSide) continue;
    auto label = item.find("controlType");
    out.push_back({label != item.end() && label->is_string() ? cut_label(label->get<std::string>()) : std::string(),
                   round_delta(item["x"].get<double>()), round_delta(item["y"].get<double>()), width, height});
  }
  return out;
}

// Moves elements to coordinates relative to the display and cuts off what sticks out. With origin
// 1920 and width 1920, an element at x 1900 that is 100 wide gets left -20 and right 80, and is
// kept as x 0, width 80.
std::vector<AutomationElement> clip_to_display(const std::vector<AutomationElement>& elements, std::int64_t origin_x,
                                               std::int64_t origin_y, std::int64_t width, std::int64_t height) {
  std::vector<AutomationElement> out;
  for (const auto& e : elements) {
    std::int64_t left = saturating_sub(e.x, origin_x), top = saturating_sub(e.y, origin_y);
    // The right and bottom edges must be taken before left and top are raised to 0; otherwise the
    // element above would come out 100 wide instead of 80.
    const std::int64_t right = std::min(saturating_add(left, e.width), width);
    const std::int64_t bottom = std::min(saturating_add(top, e.height), height);
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    // An element wholly outside the display, or without area, has no positive extent left and is
    // dropped.
    if (left < right && top < bottom) out.push_back({e.controlType, left, top, right - left, bottom - top});
  }
  return out;
}

UiaAnswer dump_automation_elements(GuardedSnipState& state, std::int64_t display_id,
                                   std::optional<PagePoint> point, const ElementBackends& backends) {
  // Infinite and NaN coordinates are turned away before round_delta has to make integers of them.
  if (!point || !std::isfinite(point->first) || !std::isfinite(point->second)) {
    return std::unexpected("invalid-bounds");
  }
  auto area = frozen_area(state, display_id);
  if (!area) return std::unexpected("invalid-bounds");
  // Comes after the area check, so a fixture too needs an active session and a frozen display. Its
  // elements are returned unclipped, and an empty list counts as success here, not as
  // "no-element".
  if (auto fixture = platform::env_value("E2E_UIA_ELEMENT"); fixture && platform::e2e_test_mode()) {
    return fixture_elements(*fixture, display_id);
  }
  // The point is relative to the display and the backends take positions that include its origin:
  // 10 on a display at x 1920 is asked for as 1930. The clipping below takes the origin off again.
  auto found = query_backends(saturating_add(area->x, round_delta(point->first)),
                              saturating_add(area->y, round_delta(point->second)), backends);
  if (!found) return found;
  auto kept = clip_to_display(*found, area->x, area->y, area->width, area->height);
  if (kept.empty()) return std::unexpected("no-element");
  return kept;
}

}  // namespace tarvio::snip
