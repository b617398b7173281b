// SPDX-License-Identifier: MIT
#pragma once
// Which captured frames reach the stitched image, and which of their rows.
// Each new frame is matched with the newest frame that matched (the image's
// `previous`); where the content sits in the page follows from the shifts.
// A page row joins the image only once two different paints showed it alike
// (a frame caught mid-paint, or a spot that changes by itself, does not
// confirm it); a row about to leave the view unconfirmed joins from its last
// sighting. The rows of fixed bands (a header, a footer, a fixed button)
// take no part: the header stays where the first frame had it, the footer
// joins once at the end (finish_chain). A frame that matches nothing, or
// only on repeated rows that several shifts fit, appends nothing; nor does a
// frame caught while the page painted its move, part of it at the new place
// and part at the old (it would pass for a repaint in place). Pure: the
// engine owns the timing and passes each frame's capture time.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "scroll/frame_stitcher.hpp"

namespace tarvio::scroll {

using FrameClock = std::chrono::steady_clock;

struct FrameChain {
  // Page row shown by row 0 of the image's `previous` (row 0 of the first
  // frame is page row 0; the image's row r is page row r).
  std::uint64_t previous_top = 0;
  // When `previous` was first seen showing what it shows.
  FrameClock::time_point previous_at{};
  // The frame matched before `previous`, kept while the content moves: a
  // frame that matches nothing may follow a `previous` caught mid-paint.
  std::optional<RgbaFrame> older;
  std::uint64_t older_top = 0;
  // The content has moved: the bands below are known, and the image ends at
  // the footer's top.
  bool moved = false;
  // The steady bands and the last move's own: rows there are not confirmed,
  // and the footer joins from there.
  Bands bands;
  // Bands every one of the last kSteadyMoves moves showed: a fixed element
  // stays, what only looked fixed once (content that repeats, an animation)
  // does not. Only these are left out of the match.
  static constexpr std::size_t kSteadyMoves = 3;
  std::vector<Bands> recent;
  Bands steady;
  // Page rows from the image's end on, seen but not yet joined: their
  // pixels and whether a second paint confirmed them.
  std::vector<std::uint8_t> held;
  std::vector<std::uint8_t> held_state;
  // Joined rows in view whose new look one paint showed: page row → pixels.
  std::map<std::uint64_t, std::vector<std::uint8_t>> repaints;
  // Joined rows that took a new look so far.
  std::uint64_t rows_repainted = 0;
  // When the image last counted a frame: frames count about once an
  // interval, whatever the frame rate.
  std::optional<FrameClock::time_point> counted_at;
  // The last frame that matched nothing, and when its picture first showed.
  std::optional<RgbaFrame> stray;
  FrameClock::time_point stray_since{};
  // Where the wheel is listened to: its count when `previous` was taken with
  // the wheel at rest; none when it was taken while the wheel turned.
  std::optional<std::int64_t> previous_rested;
  // Rows that left the view seen by one paint only.
  std::uint64_t rows_seen_once = 0;
  // Frames kept back in a row as caught while the page painted its move.
  int mid_paint_skips = 0;
  // Frames the chain let go of, whose buffers the next captures reuse.
  std::vector<RgbaFrame> spare;
};

// A frame to capture into: a buffer the chain let go of, or a new one.
RgbaFrame take_spare(FrameChain& chain);

enum class ChainEvent {
  Appended,   // confirmed rows joined the image
  Moved,      // the frame matched; its new rows wait for a second sighting
  Still,      // the frame matched without movement
  Unmatched,  // the frame matched nothing; nothing was appended
  Unsure,     // repeated rows fit several moves and nothing told them apart
  Lost,       // again nothing matched, on a screen that stands still
  Refused,    // the image took what fitted under its limit and no more
};

struct ChainStep {
  ChainEvent event = ChainEvent::Still;
  std::uint64_t rows = 0;   // Appended, Refused: rows that joined
  AppendOutcome append;     // Refused
  std::uint64_t shift = 0;  // from the image's frame (Appended, Moved)
};

// What the wheel says at a frame, where the engine listens to it.
struct WheelSays {
  // About how far the content moved since `previous`, when the wheel can
  // say (MatchContext). Taken only for a picture that stood kWheelStood: a
  // page may still be under way after the wheel rested.
  std::optional<std::uint64_t> shift;
  // Its count when the frame was taken with the wheel at rest; none while it
  // turns. A picture of repeated lines identical to `previous` counts as
  // unmoved only while this is the count `previous` was taken at.
  std::optional<std::int64_t> rested;
};

inline constexpr auto kWheelStood = std::chrono::milliseconds(100);

// Without `wheel` (no wheel to listen to) identical pictures are unmoved and
// repeated rows join only where the rows tell the move.
ChainStep offer_frame(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                      const OffsetSearchParams& params = {}, const std::optional<WheelSays>& wheel = {});

// Before delivery: rows still held join from their last sighting, and the
// footer band of the last frame closes the image, as far as the limits let
// them.
void finish_chain(StitchedImage& image, FrameChain& chain);

}  // namespace tarvio::scroll
