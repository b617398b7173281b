// SPDX-License-Identifier: MIT
#pragma once
// How far the content of a scrolled region moved between two frames.
//
// Only rows that agree exactly decide a move, and among several moves that
// agree, only rows that occur once in each frame (a repeated line agrees at
// every multiple of its height). What stays in place while the rest moves (a
// fixed header, a fixed button) is told apart pixel by pixel: such a pixel
// shows the same in both frames, and the rows it touches take no part in the
// match; the frame rows above and below the moving part come back as the
// pair's bands. What changes by itself (an animation, a caret, a frame caught
// while the page repainted) may disagree in a small patch; its rows are
// handed back as changed so that they never reach the result from this pair.
// Where the repeated rows leave several moves, the pair says so and lists
// them: the caller decides with what else it knows, or waits. Over a
// background that stays put (fixed under the text) no row agrees after a
// move: there the pixels of the colours that move with the page decide,
// the same way. Pure computation: any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/image_codec.hpp"

namespace tarvio::scroll {

// One captured frame: RGBA, rows top-down, no padding. Frames of the screen
// have alpha 255. A frame whose buffer is shorter than width × height × 4 is
// never matched and never appended.
using RgbaFrame = core::image_codec::RgbaImage;

struct OffsetSearchParams {
  // Rows both frames must still share: the largest shift searched is the
  // frame height minus this.
  std::uint64_t min_overlap = 16;
};

// Frame rows at the top and at the bottom that stay in place while the
// content between them moves.
struct Bands {
  std::uint64_t top = 0;
  std::uint64_t bottom = 0;
  bool operator==(const Bands&) const = default;
};

// What the caller already knows of this pair.
struct MatchContext {
  // Bands seen in earlier pairs.
  Bands bands;
  // About how far the content moved, by the wheel: decides between shifts
  // that repeated rows leave open when exactly one of them lies within
  // kWheelTolerance rows of it, never against what the rows say.
  std::optional<std::uint64_t> wheel_shift;
  // The wheel turned since the old frame, or had not rested when it was
  // taken: rows that repeat may have moved by whole repeats while the frames
  // look unmoved, so standing still is not taken for granted where repeated
  // rows also fit a move.
  bool may_have_moved = false;
};

inline constexpr std::uint64_t kWheelTolerance = 3;

inline bool near_wheel(std::uint64_t shift, std::uint64_t wheel) {
  return (shift > wheel ? shift - wheel : wheel - shift) <= kWheelTolerance;
}

struct OffsetEstimate {
  bool found = false;
  std::uint64_t shift = 0;  // row y of the new frame shows row y + shift of the old one
  bool operator==(const OffsetEstimate&) const = default;
};

struct FrameMatch {
  OffsetEstimate estimate;
  // Repeated rows agree at several shifts and nothing tells them apart.
  bool ambiguous = false;
  std::vector<std::uint64_t> candidates;
  // Found: the rows of this pair that stay in place (new frame's rows).
  Bands bands;
  // Found: rows of the new frame, inside the compared overlap, that showed
  // something else in the old frame by themselves.
  std::vector<std::uint64_t> changed_rows;
  // Found by what moves over a background that stays put: the rows' pixels
  // differ between the frames wherever the background shows.
  bool over_fixed_background = false;
  // The row signatures (row_signatures) of the old and the new frame, once
  // they could be compared at all; of their moving layers where found over a
  // fixed background.
  std::vector<std::uint64_t> old_rows;
  std::vector<std::uint64_t> new_rows;
};

// Frames narrower than this, or lower than this plus the overlap, are never
// matched.
inline constexpr std::uint64_t kMinFrameWidth = 16;
inline constexpr std::uint64_t kMinFrameHeight = 64;

FrameMatch match_frames(const RgbaFrame& previous, const RgbaFrame& current, const OffsetSearchParams& params,
                        const MatchContext& context = {});

inline OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                             const OffsetSearchParams& params, const MatchContext& context = {}) {
  return match_frames(previous, current, params, context).estimate;
}

// Rows of the frame, inside the bands, line up with themselves at a move of
// at most half its height: a picture of repeated lines, which looks the same
// after whole repeats.
bool repeats_itself(const RgbaFrame& frame, const OffsetSearchParams& params, const Bands& bands = {});

// The buffer holds width × height × 4 bytes.
bool holds_its_pixels(const RgbaFrame& frame);

// One signature per row over all its bytes; equal rows give equal values.
std::vector<std::uint64_t> row_signatures(const RgbaFrame& frame);

}  // namespace tarvio::scroll
