// SPDX-License-Identifier: MIT
#pragma once
// Stitching of a scrolled region: how far the content moved between two
// frames, the tall image that grows from the new bottom rows of each frame,
// its limits, the delivered result and the preview's downscale. Pure
// computations: any thread, no shared state, no locks. The capture engine owns
// the timing and the session updates around them.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image_codec.hpp"
#include "scroll/frame_stitcher_simd.hpp"
#include "scroll/scroll_codes.hpp"

namespace tarvio::scroll {

// One captured frame: RGBA, rows top-down, no padding. Frames of the screen
// have alpha 255. A frame whose buffer is shorter than width × height × 4 is
// never matched and never appended.
using RgbaFrame = core::image_codec::RgbaImage;

// One 8-bit luma value per pixel, rows top-down.
struct GreyImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> luma;
};

struct ScrollEngineConfig {
  std::chrono::milliseconds interval{200};
  std::uint64_t max_frames = 200;
  std::uint64_t max_height = 20000;
  std::uint64_t max_pixels = 30'000'000;
};

struct OffsetSearchParams {
  std::uint64_t factor = 2;  // 0 counts as 1
  std::uint64_t band = 16;   // downsampled rows
  // Probe centres as fractions of the downsampled height. Kept in double: at
  // a height of 160 the 0.7 probe must land on row 112, which a float
  // fraction widened to double misses by one.
  std::array<double, 3> probes{0.3, 0.5, 0.7};
  std::uint64_t tolerance = 1;
  float threshold = 12.0F;
};

struct OffsetEstimate {
  bool found = false;
  std::uint64_t shift = 0;  // row y of the new frame shows row y + shift of the old one
  bool operator==(const OffsetEstimate&) const = default;
};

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

// Output width = width ÷ n, height = height ÷ n (partial blocks dropped); each
// byte is Σ(299·R + 587·G + 114·B) over its n × n block ÷ (1000·n²),
// truncated. n = 0 counts as 1.
GreyImage downsample_grey_rows(const RgbaFrame& frame, std::uint64_t n);

// First row of a probe band: trunc(fraction × height) − band ÷ 2, clamped to
// 0 … height − band.
std::uint64_t probe_band_start(double fraction, std::uint64_t height, std::uint64_t band);

// Coarse search on the downsampled luma at three probe bands, a vote between
// the probes, then refinement at full resolution within ±4 rows. The SAD
// kernel only changes the speed; every kernel gives the same sums.
OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params);
OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params, SadKernel kernel);

// Appends the last `shift` rows of the frame, or says why not (width, gap,
// limit — both limits inclusive). Leaves `previous` and `frames` alone.
AppendOutcome append_frame_rows(StitchedImage& image, const RgbaFrame& frame, std::uint64_t shift);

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
