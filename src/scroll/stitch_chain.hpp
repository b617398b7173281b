// SPDX-License-Identifier: MIT
#pragma once
// Which captured frames reach the stitched image. Each new frame is matched
// with the newest frame that joins the result; the rows a frame adds wait
// until a later frame shows them again, so a frame caught mid-paint never
// reaches the result. A frame that matches nothing appends nothing. Frames
// that come faster than the image's interval are followed without joining
// it, so the frame count grows as with the interval. Pure: the engine owns
// the timing and passes each frame's capture time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "scroll/frame_stitcher.hpp"

namespace tarvio::scroll {

using FrameClock = std::chrono::steady_clock;

// The last movement seen: rows and the time between the two frames.
struct MotionSoFar {
  std::uint64_t shift = 0;
  FrameClock::duration took{};
  bool seen = false;

  // The shift predicted for a frame taken `after` its base: the last move,
  // while frames come at about the pace they came; none otherwise.
  MotionHint predict(FrameClock::duration after) const;
  void record(std::uint64_t rows, FrameClock::duration between);
};

struct FrameChain {
  // The newest frame matched with the image's `previous`: its bottom
  // `pending_shift` rows are not in the image yet.
  std::optional<RgbaFrame> pending;
  std::uint64_t pending_shift = 0;
  FrameClock::time_point pending_at{};
  FrameClock::time_point previous_at{};
  // The last frame that matched nothing.
  std::optional<RgbaFrame> stray;
  MotionSoFar motion;
  // Frames the chain let go of, whose buffers the next captures reuse.
  std::vector<RgbaFrame> spare;
};

// A frame to capture into: a buffer the chain let go of, or a new one.
RgbaFrame take_spare(FrameChain& chain);

enum class ChainEvent {
  Appended,   // rows seen twice joined the image
  Moved,      // the frame matched; its new rows wait for a second sighting
  Still,      // the frame matched without movement
  Unmatched,  // the frame matched nothing; nothing was appended
  Lost,       // again nothing matched, on a screen that stands still
  Refused,    // the image refused the rows: see `append`
};

struct ChainStep {
  ChainEvent event = ChainEvent::Still;
  std::uint64_t rows = 0;   // Appended
  AppendOutcome append;     // Appended, Refused
  std::uint64_t shift = 0;  // from the frame it matched (Appended, Moved)
};

ChainStep offer_frame(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                      const OffsetSearchParams& params = {});

}  // namespace tarvio::scroll
