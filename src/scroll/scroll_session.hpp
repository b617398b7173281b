// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing the one scroll session: the status snapshot and its
// JSON, the step error, and the reset that begins a capture. Each takes the
// session lock itself unless it says otherwise. Log target
// "tarvio_app_lib::scroll".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/scroll_session.hpp"

namespace tarvio::scroll {

using core::ScrollSession;
using core::ScrollStep;
using core::ScrollStepKind;

inline constexpr std::string_view kTarget = "tarvio_app_lib::scroll";

struct ScrollStatus {
  core::ScrollPhase phase = core::ScrollPhase::Idle;
  std::uint64_t frames = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool ready = false;
  std::optional<ScrollStep> last_step;
  std::optional<core::ScrollEndReason> reason;
  std::optional<std::string> error;
};

ScrollStatus scroll_status_snapshot(ScrollSession& session);
// Members in the page's order: phase, frames, width, height, ready, lastStep,
// reason, error.
nlohmann::ordered_json scroll_status_json(const ScrollStatus& status);

void set_scroll_step_error(ScrollSession& session, std::string_view text);

struct ScrollBegin {
  platform::Rect region;
  std::int64_t display_id = 0;
  platform::Rect capture_rect;
  bool synthetic = false;
};
// Resets the session for a new capture unless one is running; false then,
// and the session is untouched.
bool begin_scroll_capture(ScrollSession& session, const ScrollBegin& begin);

}  // namespace tarvio::scroll
