// SPDX-License-Identifier: MIT
#pragma once
// The "scroll-capture" thread: waits for the overlays to go, takes the first
// frame, then timed steps (capture, estimate, append) until a limit, the page
// bottom, a stop or the snip session's end. Also the two ways the result
// leaves outside the loop: the manual stop and the copy.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/scroll_session.hpp"
#include "scroll/frame_stitcher.hpp"
#include "scroll/scroll_services.hpp"
#include "scroll/stitch_chain.hpp"
#include "scroll/wheel_ruler.hpp"

namespace tarvio::scroll {

// End-to-end frames: a 320 × 1600 picture seen through a 320-row window
// that moves 60 rows per capture attempt. The position is shared by its own
// mutex.
class SyntheticSource {
 public:
  static constexpr std::uint32_t kWidth = 320;
  static constexpr std::uint32_t kHeight = 1600;
  static constexpr std::uint32_t kWindow = 320;
  static constexpr std::uint64_t kStep = 60;
  static constexpr std::uint64_t kLimit = kHeight - kWindow;

  SyntheticSource();
  RgbaFrame frame() const;
  void advance();
  // The picture's pixel (x, y), as the end-to-end check recomputes it.
  static std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y);

 private:
  std::vector<std::uint8_t> image_;
  mutable std::mutex mutex_;
  std::uint64_t position_ = 0;
};

// Kept in the session between steps.
struct ScrollCapture final : core::ScrollWork {
  StitchedImage image;
  FrameChain chain;
  // When the session's preview was made, of how many rows and after how
  // many repainted ones.
  FrameClock::time_point thumbnail_at{};
  std::uint64_t thumbnail_rows = 0;
  std::uint64_t thumbnail_repaints = 0;
  // The wheel, read at each frame where repeated rows leave the move open.
  std::unique_ptr<platform::WheelClicks> wheel;
  WheelRuler ruler;
  // A step found nothing on the screen matching the image, and no rows have
  // joined since: the page went on past what is stitched, and a stop says so.
  bool lost = false;
  platform::Rect rect;                          // Screen frames
  std::shared_ptr<SyntheticSource> synthetic;   // or the end-to-end frames
};

struct EngineTimings {
  std::chrono::milliseconds overlay_wait{3000};
  std::chrono::milliseconds overlay_poll{20};
  // How long the first frame waits at most for the screen under the
  // overlays to repaint: a loaded machine may take seconds.
  std::chrono::milliseconds repaint_wait{30000};
};

// Thread body. Keeps the services alive until it ends.
void scroll_engine_loop(std::shared_ptr<ScrollServices> services, EngineTimings timings = {});

// Delivers what has been stitched; true when this call delivered.
bool scroll_manual_stop(core::ScrollSession& session);

// Copies the finished image by ending the snip session as a copy; true when
// the snip session was finished by it.
bool scroll_copy_result(ScrollServices& services);

}  // namespace tarvio::scroll
