// SPDX-License-Identifier: MIT
#include "scroll/stitch_chain.hpp"

#include <utility>

namespace tarvio::scroll {
namespace {

constexpr std::size_t kSpareFrames = 2;

void let_go(FrameChain& chain, RgbaFrame frame) {
  if (chain.spare.size() < kSpareFrames && frame.rgba.capacity() > 0) chain.spare.push_back(std::move(frame));
}

void let_go(FrameChain& chain, std::optional<RgbaFrame>& frame) {
  if (frame) let_go(chain, std::move(*frame));
  frame.reset();
}

// The image's frame becomes `frame`; the one it replaces is let go.
void replace_previous(StitchedImage& image, FrameChain& chain, RgbaFrame frame, bool stitched) {
  RgbaFrame old = std::move(image.previous);
  if (stitched) {
    accept_appended_frame(image, std::move(frame));
  } else {
    image.previous = std::move(frame);
  }
  let_go(chain, std::move(old));
}

// The pending frame's rows were seen again in `frame`, `shift` rows further
// on: they join the image, and the newer frame takes over.
ChainStep confirm_pending(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                          std::uint64_t shift) {
  let_go(chain, chain.stray);
  chain.motion.record(shift, at - chain.pending_at);
  RgbaFrame confirmed = std::move(*chain.pending);
  chain.pending.reset();
  const std::uint64_t rows = chain.pending_shift;
  const auto outcome = append_frame_rows(image, confirmed, rows);
  if (outcome.kind != AppendKind::Appended) return {ChainEvent::Refused, 0, outcome, shift};
  if (shift == 0) {
    // Compared from now on with the newest sighting: what the page animates
    // drifts less in one frame than in several.
    replace_previous(image, chain, std::move(frame), true);
    let_go(chain, std::move(confirmed));
    chain.previous_at = at;
  } else {
    // When the two moves add up to more than a frame, the rows between them
    // were seen once only; the overlaps on both sides did agree.
    replace_previous(image, chain, std::move(confirmed), true);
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

bool same_picture(const RgbaFrame& a, const RgbaFrame& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// A frame identical to the one before is no motion, whatever the motion so
// far predicts (on repeated lines the prediction could otherwise pick a
// line's height), and needs no search.
OffsetEstimate match(const RgbaFrame& before, const RgbaFrame& frame, const OffsetSearchParams& params,
                     const MotionHint& hint) {
  if (same_picture(before, frame)) return {true, 0};
  return estimate_scroll_offset(before, frame, params, hint);
}

}  // namespace

RgbaFrame take_spare(FrameChain& chain) {
  if (chain.spare.empty()) return {};
  RgbaFrame frame = std::move(chain.spare.back());
  chain.spare.pop_back();
  return frame;
}

MotionHint MotionSoFar::predict(FrameClock::duration after) const {
  if (!seen) return {};
  if (shift == 0) return {0};
  // Pages paint at their own pace, not at the capture's: the last move
  // between two paints is the best guess for the next one, but only while
  // the frames keep about the same pace.
  if (took.count() <= 0 || after < took / 2 || after > took * 2) return {};
  return {shift};
}

void MotionSoFar::record(std::uint64_t rows, FrameClock::duration between) {
  shift = rows;
  took = between;
  seen = true;
}

ChainStep offer_frame(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                      const OffsetSearchParams& params) {
  if (chain.pending) {
    // Taken before the page painted again: it tells nothing new (a second
    // capture of one paint confirms nothing). Only a screen that stays the
    // same for an interval stands still.
    if (same_picture(*chain.pending, frame) && at - chain.pending_at < image.config.interval) {
      let_go(chain, std::move(frame));
      return {ChainEvent::Moved, 0, {}, 0};
    }
    const auto onward = match(*chain.pending, frame, params, chain.motion.predict(at - chain.pending_at));
    if (onward.found && follows_on(image, chain, onward.shift, at)) {
      let_go(chain, chain.stray);
      chain.motion.record(onward.shift, at - chain.pending_at);
      let_go(chain, chain.pending);
      chain.pending = std::move(frame);
      chain.pending_shift += onward.shift;
      chain.pending_at = at;
      return {ChainEvent::Moved, 0, {}, onward.shift};
    }
    if (onward.found) return confirm_pending(image, chain, std::move(frame), at, onward.shift);
  }
  // Not after the pending frame (it may have been caught mid-paint): from the
  // image's own last frame.
  const auto from_image = match(image.previous, frame, params, chain.motion.predict(at - chain.previous_at));
  if (from_image.found) {
    let_go(chain, chain.stray);
    chain.motion.record(from_image.shift, at - chain.previous_at);
    let_go(chain, chain.pending);
    if (from_image.shift == 0) {
      replace_previous(image, chain, std::move(frame), false);
      chain.previous_at = at;
      return {ChainEvent::Still, 0, {}, 0};
    }
    chain.pending = std::move(frame);
    chain.pending_shift = from_image.shift;
    chain.pending_at = at;
    return {ChainEvent::Moved, 0, {}, from_image.shift};
  }
  const bool settled = chain.stray && match(*chain.stray, frame, params, MotionHint{0}) == OffsetEstimate{true, 0};
  let_go(chain, chain.stray);
  chain.stray = std::move(frame);
  return {settled ? ChainEvent::Lost : ChainEvent::Unmatched, 0, {}, 0};
}

}  // namespace tarvio::scroll
