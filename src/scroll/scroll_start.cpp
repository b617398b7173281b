// SPDX-License-Identifier: MIT
#include "scroll/scroll_start.hpp"

#include <limits>

#include "velmora/logging.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "core/config.hpp"
#include "core/state.hpp"
#include "scroll/scroll_engine.hpp"
#include "scroll/scroll_session.hpp"
#include "scroll/scroll_windows.hpp"

namespace tarvio::scroll {
namespace {

// Parses the page's start request and launches a scrolling capture from it. The parsing helpers
// pass the first error up as text. A start first checks the snip session and the display, then
// resets the scroll session, which also refuses a second capture, clears the overlay state, posts
// the window task and spawns the engine. A failed post or spawn is recorded in the session and
// turns scroll mode off again.
std::expected<std::int64_t, std::string> whole_number(const nlohmann::json& value, std::string_view name) {
  // The library's is_number_integer is also true for unsigned values, which need the range check
  // below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 is refused instead of wrapping to a
    // negative number.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64 for `{}`", u, name));
  }
  // A number written as 3.0 is parsed as floating point and refused too.
  if (value.is_number_float()) {
    return std::unexpected(fmt::format("invalid type: floating point `{}`, expected i64 for `{}`", value.dump(), name));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected i64 for `{}`", value.type_name(), name));
}

// The members of an object by name, or of an array by position.
std::expected<std::vector<nlohmann::json>, std::string> fields(const nlohmann::json& value, std::string_view record,
                                                               std::initializer_list<const char*> names) {
  // Filled in the order of the names, whatever the object's own order, so callers can index it.
  // Extra members of an object are ignored, while an array must have exactly the expected length.
  std::vector<nlohmann::json> out;
  if (value.is_object()) {
    for (const char* name : names) {
      auto it = value.find(name);
      if (it == value.end()) return std::unexpected(fmt::format("missing field `{}`", name));
      out.push_back(*it);
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() != names.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record, names.size()));
    }
    for (const auto& item : value) out.push_back(item);
    return out;
  }
  return std::unexpected(fmt::format("invalid type: {}, expected struct {}", value.type_name(), record));
}

std::expected<platform::Rect, std::string> read_rect(const nlohmann::json& value) {
  auto items = fields(value, "Rect", {"x", "y", "width", "height"});
  if (!items) return std::unexpected(items.error());
  std::int64_t numbers[4];
  // Same order as in the fields call above and as the members of Rect: the position ties the three
  // together. Zero and negative sizes pass here.
  const char* names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto number = whole_number((*items)[i], names[i]);
    if (!number) return std::unexpected(number.error());
    numbers[i] = *number;
  }
  return platform::Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Without a registered AppState the default settings supply the language.
std::string language_of(platform::App& app) {
  if (auto* state = app.states().try_state<core::state::AppState>()) {
    return core::config::settings_snapshot(*state).language;
  }
  return core::config::default_settings().language;
}

}  // namespace

// Each level picks its form on its own, so {"rect": [10, 20, 300, 400], "displayId": 1} is
// accepted as well.
std::expected<ScrollStartRequest, std::string> read_scroll_start_request(const nlohmann::json& value) {
  auto items = fields(value, "ScrollStartRequest", {"rect", "displayId"});
  if (!items) return std::unexpected(items.error());
  auto rect = read_rect((*items)[0]);
  if (!rect) return std::unexpected(rect.error());
  auto display = whole_number((*items)[1], "displayId");
  if (!display) return std::unexpected(display.error());
  return ScrollStartRequest{*rect, *display};
}

// Clamping moves the rectangle without shrinking it: x = -5 and width 300 on a display at 1920
// give 1920 to 2220, not 1920 to 2215.
platform::Rect scroll_capture_rect(const platform::Rect& rect, const core::capture::MonitorInfo& display) {
  return {display.x + std::max<std::int64_t>(rect.x, 0), display.y + std::max<std::int64_t>(rect.y, 0), rect.width,
          rect.height};
}

bool synthetic_scroll_enabled() { return platform::env_switch_on("E2E") && platform::env_switch_on("E2E_SCROLL"); }

// The session is already Capturing when this runs; left that way, it would refuse later starts as
// already running. The system's message goes to the log only, the session gets a fixed text.
void scroll_engine_spawn_failed(core::ScrollSession& session, SnipPort& snip, const std::string& os_error) {
  velmora::logging::error(kTarget, "scroll start: engine thread spawn failed", {{"err", os_error}});
  set_scroll_step_error(session, "thread-spawn-failed");
  snip.set_scroll_mode(false);
}

bool start_scroll_capture(platform::App& app, std::shared_ptr<ScrollServices> services, const platform::Rect& rect,
                          std::int64_t display_id) {
  auto& snip = *services->snip;
  if (!snip.session_active()) {
    velmora::logging::warn(kTarget, "scroll start: no active snip session");
    return false;
  }
  const auto monitors = services->machine.list_monitors();
  auto display = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == display_id; });
  if (display == monitors.end()) {
    velmora::logging::error(kTarget, "scroll start: display not found", {{"display_id", display_id}});
    return false;
  }
  const auto capture_rect = scroll_capture_rect(rect, *display);
  auto session = snip.scroll_session();
  // Up to here a refusal leaves the session and scroll mode untouched. The session gets both
  // rectangles: the selection relative to its display and the one in virtual-screen coordinates.
  if (!begin_scroll_capture(*session, {rect, display_id, capture_rect, synthetic_scroll_enabled()})) {
    velmora::logging::warn(kTarget, "scroll start: capture already running");
    return false;
  }
  // Comes after begin_scroll_capture has released the session lock, since port calls take the snip
  // lock and must not run under it.
  snip.set_scroll_mode(true);
  // Both are cleared before the window task is posted, because that task sets them. A flag still
  // true from the previous capture would let frames be taken with the overlays on screen.
  overlays_hidden() = false;
  overlay_leftover().set(std::nullopt);
  velmora::logging::info(kTarget, "scroll start: gate on, dispatching main task",
                         {{"x", capture_rect.x}, {"y", capture_rect.y}, {"w", capture_rect.width}, {"h", capture_rect.height}});
  ScrollWindowsTask task{snip.overlay_labels(), language_of(app), session, services->snip, capture_rect,
                         platform::Rect{display->x, display->y, display->width, display->height}};
  // With no overlays there is nothing to wait for, so the engine need not wait for the shade's
  // page to load.
  if (task.overlay_labels.empty()) overlays_hidden() = true;
  // The task owns its copies and shared handles, but the app is held by reference and must outlive
  // it.
  const bool posted = services->machine.post_to_main([&app, task = std::move(task)] { create_scroll_shade_and_hud(app, task); });
  if (!posted) {
    velmora::logging::error(kTarget, "scroll start: main thread dispatch failed", {{"err", "main loop unavailable"}});
    set_scroll_step_error(*session, "dispatch-failed");
    snip.set_scroll_mode(false);
    return false;
  }
  velmora::logging::info(kTarget, "scroll start: main task done, spawning first-frame thread");
  // The lambda's own shared pointer keeps the services alive on the detached thread. A failed
  // spawn still ends in true: the window task is already posted, and the page can read the error
  // from the session's status.
  if (auto spawned = services->machine.spawn_engine([services] { scroll_engine_loop(services); }); !spawned) {
    scroll_engine_spawn_failed(*session, snip, spawned.error().message);
  }
  return true;
}

}  // namespace tarvio::scroll
