// SPDX-License-Identifier: MIT
#pragma once
// Stitching of a scrolled region: the tall image that grows from the new
// bottom rows of each frame (how far a frame moved is the offset
// estimator's), its limits, the delivered result and the preview's
// downscale. Pure computations: any thread, no shared state, no locks. The
// capture engine owns the timing and the session updates around them.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image_codec.hpp"
#include "scroll/offset_estimator.hpp"
#include "scroll/scroll_codes.hpp"

namespace tarvio::scroll {

struct ScrollEngineConfig {
  // A step without movement lasts two intervals, as long as the screen stands
  // still; four such steps after movement end the capture.
  std::chrono::milliseconds interval{200};
  // Between frames of a still screen. While the content moves frames are
  // taken back to back, so consecutive ones overlap.
  std::chrono::milliseconds still_poll{40};
  std::uint64_t max_frames = 200;
  // Within what the PNG coders take (kMaxPictureSide), so that a capture at
  // the limit is copied and saved as any other.
  std::uint64_t max_height = 20'000;
  std::uint64_t max_pixels = 30'000'000;
};

static_assert(ScrollEngineConfig{}.max_height <= core::image_codec::kMaxPictureSide &&
              ScrollEngineConfig{}.max_pixels <= core::image_codec::kMaxPixels);

enum class AppendKind { Appended, WidthMismatch, Gap, Limit };

struct AppendOutcome {
  AppendKind kind = AppendKind::Appended;
  std::uint64_t shift = 0;         // Gap
  std::uint64_t frame_height = 0;  // Gap
  std::uint64_t new_height = 0;    // Limit
  std::uint64_t max_height = 0;    // Limit
  bool operator==(const AppendOutcome&) const = default;
};

struct StitchedImage {
  std::vector<std::uint8_t> pixels;  // width × 4 bytes per row
  std::uint64_t width = 0;
  std::uint64_t max_height = 1;
  std::uint64_t max_pixels = 1;
  RgbaFrame previous;
  ScrollEngineConfig config;
  std::uint64_t frames = 0;

  // The first frame is taken whole; the limits apply from the second on.
  static StitchedImage create(RgbaFrame first, const ScrollEngineConfig& config);
  // Rows stitched so far; 0 for a width of 0.
  std::uint64_t height() const;
};

struct ScrollResult {
  std::vector<std::uint8_t> rgba;
  std::uint64_t width = 0;
  std::uint64_t height = 0;  // bytes ÷ (width × 4), 0 for a width of 0
  std::uint64_t frames = 0;
  ScrollEndReason reason = ScrollEndReason::Bottom;
};

// Appends the last `shift` rows of the frame, or says why not (width, gap,
// limit — both limits inclusive). Leaves `previous` and `frames` alone.
AppendOutcome append_frame_rows(StitchedImage& image, const RgbaFrame& frame, std::uint64_t shift);

// Rows the image can still take under both limits.
std::uint64_t image_room(const StitchedImage& image);

// The caller's half of a successful append: the frame becomes the one the
// next frame is compared with.
void accept_appended_frame(StitchedImage& image, RgbaFrame frame);

ScrollResult finish_stitched_image(StitchedImage&& image, ScrollEndReason reason);

// The preview picture: at most 208 pixels wide, block means of R, G and B,
// alpha 255. Nothing for an empty size or a buffer shorter than its size.
inline constexpr std::uint64_t kThumbnailMaxWidth = 208;
std::optional<core::image_codec::RgbaImage> downscale_rgba(const std::uint8_t* rgba, std::size_t size,
                                                     std::uint64_t width, std::uint64_t height);

}  // namespace tarvio::scroll
