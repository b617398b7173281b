// SPDX-License-Identifier: MIT
#pragma once
// How far the content of a scrolled region moved between two frames. A shift
// is taken only when the overlap it claims agrees row for row: exactly for
// still content, and within a small patch or a narrow strip for what the page
// animates by itself (a caret, a spinner, a scroll bar's thumb). Every shift
// the frames allow is searched: row signatures score all of them at once,
// then the chosen one is compared byte for byte. When several shifts agree
// (repeated lines), rows that occur once in each frame decide, then the
// motion so far; otherwise nothing is found. Pure computation: any thread.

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

// What the motion so far says: the shift the scrolling speed predicts for
// this pair, when the content has been seen moving or standing still.
struct MotionHint {
  std::optional<std::uint64_t> expected_shift;
};

struct OffsetEstimate {
  bool found = false;
  std::uint64_t shift = 0;  // row y of the new frame shows row y + shift of the old one
  bool operator==(const OffsetEstimate&) const = default;
};

// Frames narrower than this, or lower than this plus the overlap, are never
// matched.
inline constexpr std::uint64_t kMinFrameWidth = 16;
inline constexpr std::uint64_t kMinFrameHeight = 64;

OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params, const MotionHint& hint = {});

// The buffer holds width × height × 4 bytes.
bool holds_its_pixels(const RgbaFrame& frame);

// One signature per row over all its bytes; equal rows give equal values.
std::vector<std::uint64_t> row_signatures(const RgbaFrame& frame);

}  // namespace tarvio::scroll
