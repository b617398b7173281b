// SPDX-License-Identifier: MIT
#include "scroll/scroll_engine.hpp"

#include <thread>
#include <utility>

#include "velmora/logging.hpp"
#include "platform/base64.hpp"
#include "platform/env.hpp"
#include "core/e2e_report.hpp"
#include "core/image_data.hpp"
#include "scroll/scroll_session.hpp"
#include "scroll/stitch_delivery.hpp"

namespace tarvio::scroll {
namespace {

using Clock = std::chrono::steady_clock;
using core::ScrollPhase;

bool e2e_mode() { return platform::env_switch_on("E2E"); }
bool e2e_scroll_mode() { return e2e_mode() && platform::env_switch_on("E2E_SCROLL"); }

ScrollEngineConfig engine_config() {
  ScrollEngineConfig config;
  config.interval = e2e_mode() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200);
  return config;
}

void wait_for_overlays(const EngineTimings& timings) {
  const auto deadline = Clock::now() + timings.overlay_wait;
  while (!overlays_hidden().load()) {
    if (Clock::now() >= deadline) {
      velmora::logging::warn(kTarget, "scroll engine: overlays-hidden wait timeout, capturing anyway");
      return;
    }
    std::this_thread::sleep_for(timings.overlay_poll);
  }
}

// One frame of the capture's source; the synthetic window advances first
// when asked to.
std::optional<RgbaFrame> take_frame(ScrollServices& services, ScrollCapture& capture, bool advance) {
  if (capture.synthetic) {
    if (advance) capture.synthetic->advance();
    return capture.synthetic->frame();
  }
  auto& machine = services.machine;
  if (machine.hud_around_capture) machine.hud_around_capture(capture.rect, true);
  auto frame = machine.capture_region(capture.rect);
  if (machine.hud_around_capture) machine.hud_around_capture(capture.rect, false);
  return frame;
}

struct StepOutcome {
  ScrollStepKind kind = ScrollStepKind::NoProgress;
  std::uint64_t shift = 0;
};

StepOutcome attempt_append(ScrollCapture& capture, RgbaFrame frame, std::uint64_t shift) {
  if (shift >= frame.height) return {ScrollStepKind::Gap, 0};
  const auto outcome = append_frame_rows(capture.image, frame, shift);
  switch (outcome.kind) {
    case AppendKind::Appended:
      accept_appended_frame(capture.image, std::move(frame));
      return {ScrollStepKind::Progress, shift};
    case AppendKind::Limit: return {ScrollStepKind::MaxLength, 0};
    case AppendKind::WidthMismatch:
    case AppendKind::Gap: return {ScrollStepKind::Gap, 0};
  }
  return {ScrollStepKind::Gap, 0};
}

// Capture, estimate, append, with one retry when the content did not move.
// Runs without the session lock.
StepOutcome run_step(ScrollServices& services, ScrollCapture& capture) {
  const auto& config = capture.image.config;
  if (capture.image.frames >= config.max_frames) return {ScrollStepKind::MaxFrames, 0};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (capture.synthetic) capture.synthetic->advance();
    if (config.interval.count() > 0) std::this_thread::sleep_for(config.interval);
    auto frame = take_frame(services, capture, false);
    if (!frame) return {ScrollStepKind::SourceFailed, 0};
    const auto estimate = estimate_scroll_offset(capture.image.previous, *frame, OffsetSearchParams{});
    if (estimate.found && estimate.shift != 0) return attempt_append(capture, std::move(*frame), estimate.shift);
  }
  return {ScrollStepKind::NoProgress, 0};
}

std::optional<ScrollEndReason> terminal_reason(ScrollStepKind kind) {
  switch (kind) {
    case ScrollStepKind::Gap: return ScrollEndReason::Gap;
    case ScrollStepKind::MaxLength: return ScrollEndReason::MaxLength;
    case ScrollStepKind::MaxFrames: return ScrollEndReason::MaxFrames;
    default: return std::nullopt;
  }
}

// Without a compositor the windows under the overlays repaint only after
// they saw the unmap, and a loaded machine may take a while: until then the
// screen still shows what the overlay left (its selection outline) or black.
// The first frame is the first one that an interval later is still the same,
// at most kSettleTries intervals on.
std::optional<RgbaFrame> settled_first_frame(ScrollServices& services, ScrollCapture& capture,
                                             const ScrollEngineConfig& config) {
  constexpr int kSettleTries = 10;
  auto frame = take_frame(services, capture, false);
  if (!frame || capture.synthetic || config.interval.count() == 0) return frame;
  for (int i = 0; i < kSettleTries; ++i) {
    std::this_thread::sleep_for(config.interval);
    auto again = take_frame(services, capture, false);
    if (!again) return frame;
    const bool same = again->rgba == frame->rgba;
    frame = std::move(again);
    if (same) break;
  }
  return frame;
}

void fail_first_frame(ScrollSession& session, std::string_view text) {
  if (session.cancelled) {
    velmora::logging::info(kTarget, "scroll engine: aborted during first frame, exit without delivery");
    return;
  }
  velmora::logging::error(kTarget, "scroll start: first frame failed", {{"err", std::string(text)}});
  set_scroll_step_error(session, text);
}

// The first frame stored in the session; false when the engine ends here.
bool take_first_frame(ScrollServices& services, ScrollSession& session) {
  platform::Rect rect;
  bool synthetic = false;
  {
    std::unique_lock lock(session.mutex);
    const char* fault = nullptr;
    if (session.phase != ScrollPhase::Capturing || session.capture || session.step_in_progress) {
      fault = "not-capturing";
    } else if (!session.capture_rect) {
      fault = "no-region";
    }
    if (fault != nullptr) {
      lock.unlock();
      fail_first_frame(session, fault);
      return false;
    }
    rect = *session.capture_rect;
    synthetic = session.synthetic;
  }
  auto capture = std::make_unique<ScrollCapture>();
  capture->rect = rect;
  if (synthetic) capture->synthetic = std::make_shared<SyntheticSource>();
  const auto config = engine_config();
  auto first = settled_first_frame(services, *capture, config);
  if (!first) {
    fail_first_frame(session, "first-frame-failed");
    return false;
  }
  capture->image = StitchedImage::create(std::move(*first), config);
  std::lock_guard lock(session.mutex);
  if (session.phase != ScrollPhase::Capturing || session.cancelled) {
    velmora::logging::info(kTarget, "scroll engine: aborted during first frame, exit without delivery");
    return false;
  }
  session.frames = capture->image.frames;
  session.width = capture->image.width;
  session.height = capture->image.height();
  session.thumbnail = stitched_thumbnail(capture->image);
  session.capture = std::move(capture);
  velmora::logging::info(kTarget, "scroll session: first frame ready",
                         {{"frames", session.frames}, {"height", session.height}, {"width", session.width}});
  return true;
}

// Takes the working state out of the session; null when the loop ends.
std::unique_ptr<ScrollCapture> take_capture(ScrollSession& session) {
  std::lock_guard lock(session.mutex);
  if (session.phase != ScrollPhase::Capturing || session.step_in_progress || !session.capture) return nullptr;
  session.step_in_progress = true;
  return std::unique_ptr<ScrollCapture>(static_cast<ScrollCapture*>(session.capture.release()));
}

// Writes the step's outcome; false when the session ended meanwhile.
bool put_back(ScrollSession& session, std::unique_ptr<ScrollCapture> capture, const StepOutcome& outcome) {
  std::lock_guard lock(session.mutex);
  session.step_in_progress = false;
  if (session.phase != ScrollPhase::Capturing || session.cancelled) return false;
  std::uint64_t dy = 0;
  if (auto reason = terminal_reason(outcome.kind)) {
    mark_scroll_done(session, finish_stitched_image(std::move(capture->image), *reason));
    velmora::logging::info(kTarget, "scroll session: terminal step, delivered partial",
                           {{"kind", std::string(core::scroll_step_name(outcome.kind))}});
  } else {
    if (outcome.kind == ScrollStepKind::Progress) {
      dy = outcome.shift;
      session.frames = capture->image.frames;
      session.width = capture->image.width;
      session.height = capture->image.height();
      session.thumbnail = stitched_thumbnail(capture->image);
    }
    session.capture = std::move(capture);
  }
  session.last_step = ScrollStep{outcome.kind, dy, session.frames, session.height};
  return true;
}

void step_loop(ScrollServices& services, ScrollSession& session) {
  int no_progress = 0;
  bool progressed = false;
  while (true) {
    if (session.stop_requested) {
      scroll_manual_stop(session);
      return;
    }
    auto capture = take_capture(session);
    if (!capture) return;
    const auto outcome = run_step(services, *capture);
    if (!put_back(session, std::move(capture), outcome)) return;
    switch (outcome.kind) {
      case ScrollStepKind::Progress:
        no_progress = 0;
        progressed = true;
        break;
      case ScrollStepKind::NoProgress:
        // Four still steps after movement: the content reached its bottom.
        if (++no_progress >= 4 && progressed) {
          scroll_manual_stop(session);
          return;
        }
        break;
      case ScrollStepKind::SourceFailed:
      case ScrollStepKind::ScrollFailed:
        scroll_manual_stop(session);
        return;
      default: return;
    }
    if (session.cancelled) {
      velmora::logging::info(kTarget, "scroll engine: session aborted, exit without delivery");
      return;
    }
  }
}

void report_end(ScrollServices& services, ScrollSession& session) {
  if (!e2e_scroll_mode()) return;
  const auto status = scroll_status_snapshot(session);
  if (status.phase == ScrollPhase::Done) {
    nlohmann::json reason = nullptr;
    if (status.reason) reason = std::string(core::scroll_end_reason_text(*status.reason));
    core::e2e_report::append({{"event", "scroll-capture-finished"},
                              {"reason", reason},
                              {"width", status.width},
                              {"height", status.height},
                              {"frames", status.frames}});
  }
  if (scroll_copy_result(services)) core::e2e_report::append({{"event", "scroll-copy-finished"}});
}

}  // namespace

SyntheticSource::SyntheticSource() : image_(std::size_t{kWidth} * kHeight * 4) {
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto p = pixel(x, y);
      std::copy(p.begin(), p.end(), image_.begin() + (std::size_t{y} * kWidth + x) * 4);
    }
  }
}

std::array<std::uint8_t, 4> SyntheticSource::pixel(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(y % 256), static_cast<std::uint8_t>((y / 4) % 256),
          static_cast<std::uint8_t>((y / 8 + x) % 256), 255};
}

RgbaFrame SyntheticSource::frame() const {
  std::uint64_t top = 0;
  {
    std::lock_guard lock(mutex_);
    top = std::min<std::uint64_t>(kLimit, position_);
  }
  const auto row_bytes = std::size_t{kWidth} * 4;
  const auto begin = image_.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
  return RgbaFrame{kWidth, kWindow, std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(kWindow * row_bytes))};
}

void SyntheticSource::advance() {
  std::lock_guard lock(mutex_);
  position_ = std::min(kLimit, position_ + kStep);
}

bool scroll_manual_stop(core::ScrollSession& session) {
  std::lock_guard lock(session.mutex);
  if (session.phase != ScrollPhase::Capturing || !session.capture) return false;
  auto capture = std::unique_ptr<ScrollCapture>(static_cast<ScrollCapture*>(session.capture.release()));
  mark_scroll_done(session, finish_stitched_image(std::move(capture->image), ScrollEndReason::Bottom));
  session.last_step.reset();
  velmora::logging::info(kTarget, "scroll session: manual stop delivered",
                         {{"height", session.height}, {"frames", session.frames}});
  return true;
}

bool scroll_copy_result(ScrollServices& services) {
  auto session = services.snip->scroll_session();
  core::image_codec::RgbaImage image;
  platform::Rect rect;
  std::int64_t display_id = 0;
  {
    std::unique_lock lock(session->mutex);
    if (session->phase != ScrollPhase::Done || !session->done_image || !session->region) {
      lock.unlock();
      velmora::logging::warn(kTarget, "scroll copy: no done image");
      return false;
    }
    // Encoded before the image leaves the session: a failed encode loses
    // nothing.
    rect = *session->region;
    display_id = session->display_id;
    image = *session->done_image;
  }
  auto png = core::image_data::encode_png(image);
  if (!png) {
    set_scroll_step_error(*session, "encode-failed");
    return false;
  }
  {
    std::lock_guard lock(session->mutex);
    if (session->phase != ScrollPhase::Done || !session->done_image) {
      velmora::logging::warn(kTarget, "scroll copy: no done image");
      return false;
    }
    session->done_image.reset();
    session->phase = ScrollPhase::Idle;
  }
  return services.snip->finish_copy({core::image_data::png_data_url(*png), rect, display_id});
}

void scroll_engine_loop(std::shared_ptr<ScrollServices> services, EngineTimings timings) {
  auto session = services->snip->scroll_session();
  wait_for_overlays(timings);
  if (take_first_frame(*services, *session)) {
    if (session->cancelled) {
      velmora::logging::info(kTarget, "scroll engine: session aborted, exit without delivery");
    } else {
      step_loop(*services, *session);
    }
  }
  report_end(*services, *session);
}

}  // namespace tarvio::scroll
