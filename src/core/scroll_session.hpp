// SPDX-License-Identifier: MIT
#pragma once
// The one record of the scrolling capture, shared by the snip session (which
// clears it when it ends) and the scroll subsystem (which runs the capture).
// It sits here because both sides hold it; the scroll subsystem owns its
// meaning. Its codes are persisted in logs and answers: append only.
//
// Lock order: the snip-state lock may be held while `mutex` is taken, never
// the reverse.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"
#include "core/image_codec.hpp"

namespace tarvio::core {

enum class ScrollPhase : std::uint8_t {
  Idle = 0,
  Capturing = 1,
  Done = 2,
  Cancelled = 3,
  Error = 4,
};

enum class ScrollEndReason : std::uint8_t {
  Bottom = 0,
  Cancelled = 1,
  Gap = 2,
  MaxLength = 3,
  MaxFrames = 4,
  SourceFailed = 5,
  ScrollFailed = 6,
};

enum class ScrollStepKind : std::uint8_t {
  Progress = 0,
  NoProgress = 1,
  Gap = 2,
  MaxLength = 3,
  MaxFrames = 4,
  SourceFailed = 5,
  ScrollFailed = 6,
};

constexpr std::string_view scroll_phase_text(ScrollPhase phase) {
  switch (phase) {
    case ScrollPhase::Idle: return "idle";
    case ScrollPhase::Capturing: return "capturing";
    case ScrollPhase::Done: return "done";
    case ScrollPhase::Cancelled: return "cancelled";
    case ScrollPhase::Error: return "error";
  }
  return "idle";
}

constexpr std::string_view scroll_end_reason_text(ScrollEndReason reason) {
  switch (reason) {
    case ScrollEndReason::Bottom: return "bottom";
    case ScrollEndReason::Cancelled: return "cancelled";
    case ScrollEndReason::Gap: return "gap";
    case ScrollEndReason::MaxLength: return "max-length";
    case ScrollEndReason::MaxFrames: return "max-frames";
    case ScrollEndReason::SourceFailed: return "source-failed";
    case ScrollEndReason::ScrollFailed: return "scroll-failed";
  }
  return "bottom";
}

constexpr std::string_view scroll_step_text(ScrollStepKind kind) {
  switch (kind) {
    case ScrollStepKind::Progress: return "progress";
    case ScrollStepKind::NoProgress: return "no_progress";
    case ScrollStepKind::Gap: return "gap";
    case ScrollStepKind::MaxLength: return "max_length";
    case ScrollStepKind::MaxFrames: return "max_frames";
    case ScrollStepKind::SourceFailed: return "source_failed";
    case ScrollStepKind::ScrollFailed: return "scroll_failed";
  }
  return "progress";
}

// The variant name, as the terminal-step log names it.
constexpr std::string_view scroll_step_name(ScrollStepKind kind) {
  switch (kind) {
    case ScrollStepKind::Progress: return "Progress";
    case ScrollStepKind::NoProgress: return "NoProgress";
    case ScrollStepKind::Gap: return "Gap";
    case ScrollStepKind::MaxLength: return "MaxLength";
    case ScrollStepKind::MaxFrames: return "MaxFrames";
    case ScrollStepKind::SourceFailed: return "SourceFailed";
    case ScrollStepKind::ScrollFailed: return "ScrollFailed";
  }
  return "Progress";
}

struct ScrollStep {
  ScrollStepKind kind = ScrollStepKind::Progress;
  std::uint64_t dy = 0;
  std::uint64_t frames = 0;
  std::uint64_t height = 0;
  bool operator==(const ScrollStep&) const = default;
};

// The engine's working state between steps (stitched image, previous frame,
// frame source); the scroll subsystem defines it.
struct ScrollWork {
  virtual ~ScrollWork() = default;
};

// The finished picture, coded once as PNG when the capture ends: a long
// capture's pixels are a hundred megabytes, its PNG a few. Copy hands these
// bytes on as they are; Save writes them.
struct EncodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> png;
};

struct ScrollSession {
  std::mutex mutex;
  // Everything below `mutex` guards, except the two atomics at the end.
  std::optional<platform::Rect> region;
  std::int64_t display_id = 0;
  std::optional<platform::Rect> capture_rect;
  ScrollPhase phase = ScrollPhase::Idle;
  std::uint64_t frames = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::optional<ScrollStep> last_step;
  std::optional<ScrollEndReason> reason;
  std::optional<std::string> error;
  std::optional<std::string> thumbnail;
  std::optional<EncodedImage> done_image;
  std::unique_ptr<ScrollWork> capture;
  bool step_in_progress = false;
  bool synthetic = false;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> cancelled{false};
};

// What the end of a snip session does to the capture, with the snip-state
// lock held: the engine is told to stop without delivering, then the working
// parts go. Region, sizes, reason and error stay until the next start.
inline void end_scroll_session_for_snip(ScrollSession& session) {
  session.cancelled = true;
  session.stop_requested = true;
  std::lock_guard lock(session.mutex);
  session.phase = ScrollPhase::Idle;
  session.done_image.reset();
  session.capture.reset();
  session.thumbnail.reset();
  session.last_step.reset();
}

}  // namespace tarvio::core
