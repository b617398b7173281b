// SPDX-License-Identifier: MIT
#include "scroll/scroll_session.hpp"

#include <algorithm>
#include <mutex>

#include "velmora/logging.hpp"

namespace tarvio::scroll {

// Copies, resets or fails the shared scroll session, each under one hold of its lock. The JSON is
// built from the copied snapshot, so it needs no lock and its members belong to the same moment. A
// capture begins with the reset, which clears the previous result and error.
ScrollStatus scroll_status_snapshot(ScrollSession& session) {
  std::lock_guard lock(session.mutex);
  // The capture sits in the session between steps, so a step in progress counts as ready too.
  return ScrollStatus{session.phase,
                      session.frames,
                      session.width,
                      session.height,
                      session.capture != nullptr || session.step_in_progress,
                      session.last_step,
                      session.reason,
                      session.error};
}

nlohmann::ordered_json scroll_status_json(const ScrollStatus& status) {
  nlohmann::ordered_json j;
  j["phase"] = std::string(core::scroll_phase_text(status.phase));
  j["frames"] = status.frames;
  j["width"] = status.width;
  j["height"] = status.height;
  j["ready"] = status.ready;
  if (status.last_step) {
    nlohmann::ordered_json step;
    step["kind"] = std::string(core::scroll_step_text(status.last_step->kind));
    step["dy"] = status.last_step->dy;
    step["frames"] = status.last_step->frames;
    step["height"] = status.last_step->height;
    j["lastStep"] = std::move(step);
  } else {
    j["lastStep"] = nullptr;
  }
  // Both branches are wrapped because a string and nullptr share no type for the conditional.
  j["reason"] = status.reason ? nlohmann::ordered_json(std::string(core::scroll_end_reason_text(*status.reason)))
                              : nlohmann::ordered_json(nullptr);
  j["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
  return j;
}

// Leaving the Capturing phase lets a later begin_scroll_capture pass. The finished image is
// dropped, while the frame count and size stay as they were.
void set_scroll_step_error(ScrollSession& session, std::string_view text) {
  std::lock_guard lock(session.mutex);
  session.phase = core::ScrollPhase::Error;
  session.error = std::string(text);
  session.done_image.reset();
}

bool begin_scroll_capture(ScrollSession& session, const ScrollBegin& begin) {
  std::lock_guard lock(session.mutex);
  // Tested under the same lock that sets the phase below, so of two simultaneous starts only one
  // passes.
  if (session.phase == core::ScrollPhase::Capturing) return false;
  session.stop_requested = false;
  session.cancelled = false;
  session.phase = core::ScrollPhase::Capturing;
  session.frames = 0;
  // The width is unsigned here: without the clamp, -1 would become 18446744073709551615.
  session.width = static_cast<std::uint64_t>(std::max<std::int64_t>(begin.region.width, 0));
  session.height = 0;
  session.region = begin.region;
  session.display_id = begin.display_id;
  session.capture_rect = begin.capture_rect;
  session.synthetic = begin.synthetic;
  session.done_image.reset();
  session.reason.reset();
  session.error.reset();
  session.capture.reset();
  session.last_step.reset();
  session.thumbnail.reset();
  return true;
}

}  // namespace tarvio::scroll
