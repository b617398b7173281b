// SPDX-License-Identifier: MIT
#pragma once
// Starting a scrolling capture from a snip selection: the request as the
// overlay page sends it, the capture rectangle, the session reset, the
// window task for the main thread and the engine thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/geometry.hpp"
#include "scroll/scroll_services.hpp"

namespace platform {
class App;
}

namespace tarvio::scroll {

struct ScrollStartRequest {
  platform::Rect rect;
  std::int64_t display_id = 0;
  bool operator==(const ScrollStartRequest&) const = default;
};

// {rect, displayId} or [rect, displayId]; a rect is {x, y, width, height} or
// [x, y, width, height]; whole signed 64-bit numbers only. The error is the
// reason, without the command's prefix.
std::expected<ScrollStartRequest, std::string> read_scroll_start_request(const nlohmann::json& value);

// Display origin plus the offset clamped at 0; width and height as given.
platform::Rect scroll_capture_rect(const platform::Rect& rect, const core::capture::MonitorInfo& display);

// E2E and E2E_SCROLL both exactly "1", read now.
bool synthetic_scroll_enabled();


bool start_scroll_capture(platform::App& app, std::shared_ptr<ScrollServices> services, const platform::Rect& rect,
                          std::int64_t display_id);

void scroll_engine_spawn_failed(core::ScrollSession& session, SnipPort& snip, const std::string& os_error);

}  // namespace tarvio::scroll
