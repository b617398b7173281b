// SPDX-License-Identifier: MIT
#include "scroll/scroll_engine.hpp"

#include <cstring>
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
  if (e2e_mode()) {
    config.interval = std::chrono::milliseconds(0);
    config.still_poll = std::chrono::milliseconds(0);
  }
  return config;
}

// A page paints about every 16 ms.
constexpr auto kUnchangedPause = std::chrono::milliseconds(8);

// The HUD polls every 150 ms: a fresher preview would not be seen.
constexpr auto kThumbnailEvery = std::chrono::milliseconds(100);

// The first frame waits until the overlays are off the screen, however long
// a loaded machine takes to load the shade's page: past the usual wait the
// engine has them hidden itself. False when the session ended meanwhile.
bool wait_for_overlays(ScrollServices& services, ScrollSession& session, const EngineTimings& timings) {
  const auto deadline = Clock::now() + timings.overlay_wait;
  bool asked = false;
  while (!overlays_hidden().load()) {
    if (session.cancelled) return false;
    if (!asked && Clock::now() >= deadline) {
      velmora::logging::warn(kTarget, "scroll engine: overlays-hidden wait timeout, hiding them first");
      asked = true;
      platform::Rect rect;
      {
        std::lock_guard lock(session.mutex);
        if (session.capture_rect) rect = *session.capture_rect;
      }
      if (!services.machine.hide_overlays) return true;
      services.machine.hide_overlays(services.snip->overlay_labels(), rect);
    }
    std::this_thread::sleep_for(timings.overlay_poll);
  }
  return true;
}

// One frame of the capture's source.
std::optional<RgbaFrame> take_frame(ScrollServices& services, ScrollCapture& capture) {
  if (capture.synthetic) return capture.synthetic->frame();
  auto& machine = services.machine;
  RgbaFrame frame = take_spare(capture.chain);
  if (machine.hud_around_capture) machine.hud_around_capture(capture.rect, true);
  const bool taken = machine.capture_region(capture.rect, frame);
  if (machine.hud_around_capture) machine.hud_around_capture(capture.rect, false);
  if (!taken) return std::nullopt;
  return frame;
}

WheelReading read_wheel(const ScrollCapture& capture) {
  if (!capture.wheel) return {};
  const auto count = capture.wheel->count();
  return {count.down, count.last};
}

// What the wheel says of a frame taken at `at`: the move since the image's
// frame, when it tells one, and its count when it rested.
std::optional<WheelSays> wheel_says(const ScrollCapture& capture, const WheelReading& wheel, FrameClock::time_point at) {
  if (!capture.wheel) return std::nullopt;
  WheelSays says;
  if (const auto top = capture.ruler.top_at(wheel, at); top && *top >= capture.chain.previous_top) {
    says.shift = *top - capture.chain.previous_top;
  }
  if (WheelRuler::rests(wheel, at)) says.rested = wheel.down;
  return says;
}

struct StepOutcome {
  ScrollStepKind kind = ScrollStepKind::NoProgress;
  std::uint64_t shift = 0;
  // Every frame of the step showed the content where it was.
  bool still = false;
};

StepOutcome refused(const AppendOutcome& outcome) {
  return {outcome.kind == AppendKind::Limit ? ScrollStepKind::MaxLength : ScrollStepKind::Gap, 0};
}

// Frames until rows join the image, or until the screen has stood still (or
// changed without matching) for two intervals. While the content moves the
// frames follow each other at once. Runs without the session lock.
StepOutcome run_step(ScrollServices& services, ScrollCapture& capture, const ScrollSession& session) {
  const auto& config = capture.image.config;
  if (capture.image.frames >= config.max_frames) return {ScrollStepKind::MaxFrames, 0};
  const auto started = FrameClock::now();
  bool moving = false;
  bool all_still = true;
  ChainEvent last = ChainEvent::Still;
  // Frames follow each other at once while the content moves; a frame that
  // shows no change yet waits a little for the page's next paint.
  auto pause_while_moving = FrameClock::duration::zero();
  for (int taken = 0;; ++taken) {
    if (taken >= 2 && FrameClock::now() - started >= 2 * config.interval) break;
    if (session.cancelled || session.stop_requested) break;
    if (capture.synthetic) capture.synthetic->advance();
    if (config.still_poll.count() > 0) std::this_thread::sleep_for(moving ? pause_while_moving : config.still_poll);
    auto frame = take_frame(services, capture);
    if (!frame) return {ScrollStepKind::SourceFailed, 0};
    // Read after the frame: a click that came while it was taken has not
    // moved the page yet, but the wheel is no longer at rest.
    const WheelReading wheel = read_wheel(capture);
    const auto at = FrameClock::now();
    const auto step = offer_frame(capture.image, capture.chain, std::move(*frame), at, {}, wheel_says(capture, wheel, at));
    if (step.event == ChainEvent::Still) capture.ruler.told(capture.chain.previous_top, wheel, at);
    last = step.event;
    pause_while_moving = step.shift == 0 ? kUnchangedPause : FrameClock::duration::zero();
    switch (step.event) {
      case ChainEvent::Appended: return {ScrollStepKind::Progress, step.rows};
      case ChainEvent::Refused: return refused(step.append);
      case ChainEvent::Moved:
      case ChainEvent::Unmatched:
      case ChainEvent::Unsure: moving = true, all_still = false; break;
      case ChainEvent::Lost: moving = false, all_still = false; break;
      case ChainEvent::Still: moving = false; break;
    }
  }
  if (last == ChainEvent::Lost) return {ScrollStepKind::ScrollFailed, 0};
  return {ScrollStepKind::NoProgress, 0, all_still};
}

// What the chain did with the frames, once a capture is delivered: rows that
// left the view seen by one paint only, the fixed bands, one wheel click's
// rows.
void log_chain(const ScrollCapture& capture) {
  velmora::logging::info(kTarget, "scroll engine: stitched",
                         {{"seen_once", capture.chain.rows_seen_once},
                          {"band_top", capture.chain.bands.top},
                          {"band_bottom", capture.chain.bands.bottom},
                          {"rows_per_click", capture.ruler.rows_per_click().value_or(0.0)}});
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
// screen goes on showing what the overlays left there (their selection frame,
// their panels). Those are the pixels where the overlays' last view differs
// from the frozen screen; the first frame is taken once none of them shows
// any more, then once the picture stands still for an interval (at most
// kSettleTries intervals: a page may animate). Without the frozen screen, it
// waits until the screen shows anything other than the overlays' view.
bool overlay_still_shows(const RgbaFrame& frame, const RgbaFrame& leftover, const std::optional<RgbaFrame>& frozen) {
  if (frame.rgba.size() != leftover.rgba.size()) return false;
  if (!frozen || frozen->rgba.size() != leftover.rgba.size()) return frame.rgba == leftover.rgba;
  const std::uint8_t* f = frame.rgba.data();
  for (std::size_t i = 0; i + 4 <= leftover.rgba.size(); i += 4) {
    if (std::memcmp(&leftover.rgba[i], &frozen->rgba[i], 3) != 0 && std::memcmp(&leftover.rgba[i], f + i, 3) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<RgbaFrame> settled_first_frame(ScrollServices& services, ScrollCapture& capture,
                                             const ScrollEngineConfig& config, const EngineTimings& timings) {
  constexpr int kSettleTries = 10;
  auto leftover = overlay_leftover().take();
  auto frame = take_frame(services, capture);
  if (!frame || capture.synthetic || config.interval.count() == 0) return frame;
  const auto frozen = leftover ? services.snip->frozen_region(capture.rect) : std::nullopt;
  const auto deadline = FrameClock::now() + timings.repaint_wait;
  while (leftover && overlay_still_shows(*frame, *leftover, frozen)) {
    if (FrameClock::now() >= deadline) {
      velmora::logging::warn(kTarget, "scroll engine: the screen under the overlays did not repaint, capturing anyway");
      break;
    }
    std::this_thread::sleep_for(timings.overlay_poll);
    auto again = take_frame(services, capture);
    if (!again) return frame;
    frame = std::move(again);
  }
  for (int i = 0; i < kSettleTries; ++i) {
    std::this_thread::sleep_for(config.interval);
    auto again = take_frame(services, capture);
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
bool take_first_frame(ScrollServices& services, ScrollSession& session, const EngineTimings& timings) {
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
  if (!synthetic && services.machine.listen_to_wheel) capture->wheel = services.machine.listen_to_wheel();
  if (synthetic) capture->synthetic = std::make_shared<SyntheticSource>();
  const auto config = engine_config();
  auto first = settled_first_frame(services, *capture, config, timings);
  if (!first) {
    fail_first_frame(session, "first-frame-failed");
    return false;
  }
  capture->image = StitchedImage::create(std::move(*first), config);
  capture->chain.previous_at = FrameClock::now();
  const WheelReading wheel = read_wheel(*capture);
  capture->ruler.told(0, wheel, capture->chain.previous_at);
  if (WheelRuler::rests(wheel, capture->chain.previous_at)) capture->chain.previous_rested = wheel.down;
  std::lock_guard lock(session.mutex);
  if (session.phase != ScrollPhase::Capturing || session.cancelled) {
    velmora::logging::info(kTarget, "scroll engine: aborted during first frame, exit without delivery");
    return false;
  }
  session.frames = capture->image.frames;
  session.width = capture->image.width;
  session.height = capture->image.height();
  session.thumbnail = stitched_thumbnail(capture->image);
  capture->thumbnail_at = FrameClock::now();
  capture->thumbnail_rows = capture->image.height();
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

// A preview of rows the current one lacks or shows in an older look, at most
// every kThumbnailEvery.
void refresh_thumbnail(ScrollSession& session, ScrollCapture& capture) {
  const auto now = FrameClock::now();
  const bool same = capture.image.height() == capture.thumbnail_rows &&
                    capture.chain.rows_repainted == capture.thumbnail_repaints;
  if (same || now - capture.thumbnail_at < kThumbnailEvery) return;
  session.thumbnail = stitched_thumbnail(capture.image);
  capture.thumbnail_at = now;
  capture.thumbnail_rows = capture.image.height();
  capture.thumbnail_repaints = capture.chain.rows_repainted;
}

// Writes the step's outcome; false when the session ended meanwhile.
bool put_back(ScrollSession& session, std::unique_ptr<ScrollCapture> capture, const StepOutcome& outcome) {
  std::lock_guard lock(session.mutex);
  session.step_in_progress = false;
  if (session.phase != ScrollPhase::Capturing || session.cancelled) return false;
  std::uint64_t dy = 0;
  if (auto reason = terminal_reason(outcome.kind)) {
    log_chain(*capture);
    finish_chain(capture->image, capture->chain);
    mark_scroll_done(session, finish_stitched_image(std::move(capture->image), *reason));
    velmora::logging::info(kTarget, "scroll session: terminal step, delivered partial",
                           {{"kind", std::string(core::scroll_step_name(outcome.kind))}});
  } else {
    if (outcome.kind == ScrollStepKind::Progress) {
      dy = outcome.shift;
      session.frames = capture->image.frames;
      session.width = capture->image.width;
      session.height = capture->image.height();
    }
    refresh_thumbnail(session, *capture);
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
    const auto outcome = run_step(services, *capture, session);
    const bool lost = capture->lost;
    if (outcome.kind == ScrollStepKind::ScrollFailed && !lost) {
      velmora::logging::info(kTarget, "scroll engine: nothing on the screen matches the capture so far",
                             {{"height", capture->image.height()}, {"wheel", read_wheel(*capture).down}});
    } else if (outcome.kind == ScrollStepKind::Progress && lost) {
      velmora::logging::info(kTarget, "scroll engine: the screen matches the capture again");
    }
    if (outcome.kind == ScrollStepKind::ScrollFailed || outcome.kind == ScrollStepKind::Progress) {
      capture->lost = outcome.kind == ScrollStepKind::ScrollFailed;
    }
    if (!put_back(session, std::move(capture), outcome)) return;
    switch (outcome.kind) {
      case ScrollStepKind::Progress:
        no_progress = 0;
        progressed = true;
        break;
      case ScrollStepKind::NoProgress:
        // Four still steps after movement: the content reached its bottom.
        // Frames that changed without matching are no bottom.
        no_progress = outcome.still ? no_progress + 1 : 0;
        if (no_progress >= 4 && progressed) {
          scroll_manual_stop(session);
          return;
        }
        break;
      case ScrollStepKind::ScrollFailed:
        // The screen stands still where no frame matches the result: nothing
        // is appended and the HUD says so; scrolling back up to where the
        // result ends picks the capture up again, Esc keeps what is stitched.
        no_progress = 0;
        break;
      case ScrollStepKind::SourceFailed:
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
  log_chain(*capture);
  finish_chain(capture->image, capture->chain);
  // Stopped where nothing matched: the image ends short of the page.
  const auto reason = capture->lost ? ScrollEndReason::ScrollFailed : ScrollEndReason::Bottom;
  mark_scroll_done(session, finish_stitched_image(std::move(capture->image), reason));
  session.last_step.reset();
  velmora::logging::info(kTarget, "scroll session: manual stop delivered",
                         {{"height", session.height}, {"frames", session.frames}});
  return true;
}

bool scroll_copy_result(ScrollServices& services) {
  auto session = services.snip->scroll_session();
  std::vector<std::uint8_t> png;
  platform::Rect rect;
  std::int64_t display_id = 0;
  {
    std::unique_lock lock(session->mutex);
    if (session->phase != ScrollPhase::Done || !session->done_image || !session->region) {
      lock.unlock();
      velmora::logging::warn(kTarget, "scroll copy: no done image");
      return false;
    }
    // Coded when the capture ended: the bytes are taken out and reach the
    // clipboard as they are. The status reads idle meanwhile.
    rect = *session->region;
    display_id = session->display_id;
    png = std::move(session->done_image->png);
    session->done_image.reset();
    session->phase = ScrollPhase::Idle;
  }
  return services.snip->finish_copy({std::move(png), rect, display_id});
}

void scroll_engine_loop(std::shared_ptr<ScrollServices> services, EngineTimings timings) {
  auto session = services->snip->scroll_session();
  if (!wait_for_overlays(*services, *session, timings)) {
    velmora::logging::info(kTarget, "scroll engine: aborted during first frame, exit without delivery");
  } else if (take_first_frame(*services, *session, timings)) {
    if (session->cancelled) {
      velmora::logging::info(kTarget, "scroll engine: session aborted, exit without delivery");
    } else {
      step_loop(*services, *session);
    }
  }
  report_end(*services, *session);
}

}  // namespace tarvio::scroll
