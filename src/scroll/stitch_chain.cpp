// SPDX-License-Identifier: MIT
#include "scroll/stitch_chain.hpp"

#include <cmath>
#include <utility>

namespace tarvio::scroll {
namespace {

// The pending frame's rows were seen again in `frame`, `shift` rows further
// on: they join the image, and the newer frame takes over.
ChainStep confirm_pending(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                          std::uint64_t shift) {
  chain.stray.reset();
  chain.motion.record(shift, at - chain.pending_at);
  RgbaFrame confirmed = std::move(*chain.pending);
  chain.pending.reset();
  const std::uint64_t rows = chain.pending_shift;
  const auto outcome = append_frame_rows(image, confirmed, rows);
  if (outcome.kind != AppendKind::Appended) return {ChainEvent::Refused, 0, outcome, shift};
  if (shift == 0) {
    // Compared from now on with the newest sighting: what the page animates
    // drifts less in one frame than in several.
    accept_appended_frame(image, std::move(frame));
    chain.previous_at = at;
  } else {
    // When the two moves add up to more than a frame, the rows between them
    // were seen once only; the overlaps on both sides did agree.
    accept_appended_frame(image, std::move(confirmed));
    chain.previous_at = chain.pending_at;
    chain.pending = std::move(frame);
    chain.pending_shift = shift;
    chain.pending_at = at;
  }
  return {ChainEvent::Appended, rows, outcome, shift};
}

// While frames come faster than the engine's interval, the pending frame
// follows the newest one instead of joining the image, as long as it still
// shares half its rows with the image's frame: the image gets a frame about
// as often as with the interval, whatever the frame rate.
bool follows_on(const StitchedImage& image, const FrameChain& chain, std::uint64_t shift, FrameClock::time_point at) {
  return chain.pending_shift + shift <= image.previous.height / 2 && at - chain.previous_at < image.config.interval;
}

}  // namespace

MotionHint MotionSoFar::predict(FrameClock::duration after) const {
  if (!seen) return {};
  if (shift == 0 || took.count() <= 0) return {0};
  const double rows = static_cast<double>(shift) * static_cast<double>(after.count()) / static_cast<double>(took.count());
  return {static_cast<std::uint64_t>(std::llround(std::max(rows, 0.0)))};
}

void MotionSoFar::record(std::uint64_t rows, FrameClock::duration between) {
  shift = rows;
  took = between;
  seen = true;
}

ChainStep offer_frame(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                      const OffsetSearchParams& params) {
  if (chain.pending) {
    const auto onward = estimate_scroll_offset(*chain.pending, frame, params, chain.motion.predict(at - chain.pending_at));
    if (onward.found && follows_on(image, chain, onward.shift, at)) {
      chain.stray.reset();
      chain.motion.record(onward.shift, at - chain.pending_at);
      chain.pending = std::move(frame);
      chain.pending_shift += onward.shift;
      chain.pending_at = at;
      return {ChainEvent::Moved, 0, {}, onward.shift};
    }
    if (onward.found) return confirm_pending(image, chain, std::move(frame), at, onward.shift);
  }
  // Not after the pending frame (it may have been caught mid-paint): from the
  // image's own last frame.
  const auto from_image = estimate_scroll_offset(image.previous, frame, params, chain.motion.predict(at - chain.previous_at));
  if (from_image.found) {
    chain.stray.reset();
    chain.motion.record(from_image.shift, at - chain.previous_at);
    if (from_image.shift == 0) {
      chain.pending.reset();
      image.previous = std::move(frame);
      chain.previous_at = at;
      return {ChainEvent::Still, 0, {}, 0};
    }
    chain.pending = std::move(frame);
    chain.pending_shift = from_image.shift;
    chain.pending_at = at;
    return {ChainEvent::Moved, 0, {}, from_image.shift};
  }
  const bool settled =
      chain.stray && estimate_scroll_offset(*chain.stray, frame, params, MotionHint{0}) == OffsetEstimate{true, 0};
  chain.stray = std::move(frame);
  return {settled ? ChainEvent::Lost : ChainEvent::Unmatched, 0, {}, 0};
}

}  // namespace tarvio::scroll
