// SPDX-License-Identifier: MIT
#pragma once
// The fixed codes of a scrolling capture and their texts, as the status JSON
// and the HUD page read them. Values are persisted in logs and answers:
// append only.

#include <cstdint>
#include <string_view>

namespace tarvio::scroll {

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

}  // namespace tarvio::scroll
