// SPDX-License-Identifier: MIT
#include "scroll/frame_stitcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/image_codec.hpp"
#include "scroll/stitch_delivery.hpp"
#include "core/image_data.hpp"

namespace tarvio::scroll {
namespace {

RgbaFrame noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  RgbaFrame image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint32_t v = random();
    image.rgba[i] = std::uint8_t(v), image.rgba[i + 1] = std::uint8_t(v >> 8), image.rgba[i + 2] = std::uint8_t(v >> 16);
    image.rgba[i + 3] = 255;
  }
  return image;
}

// Rows top … top + height − 1 of a taller picture: what a scrolled view shows.
RgbaFrame window_of(const RgbaFrame& page, std::uint32_t top, std::uint32_t height) {
  const std::size_t row = std::size_t{page.width} * 4;
  const auto from = page.rgba.begin() + static_cast<std::ptrdiff_t>(top * row);
  return {page.width, height, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(height * row))};
}

RgbaFrame solid(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, grey)};
}

// Rows repeat every `period` pixels, each row a noise line of its own.
RgbaFrame striped_page(std::uint32_t width, std::uint32_t height, std::uint32_t period) {
  const RgbaFrame lines = noise_image(width, period, 11);
  RgbaFrame page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const std::size_t row = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(&page.rgba[y * row], &lines.rgba[(y % period) * row], row);
  return page;
}

// Smooth content like photos and anti-aliased text: neighbouring rows are
// alike, so odd shifts still match on the halved grey image.
RgbaFrame smooth_page(std::uint32_t width, std::uint32_t height) {
  RgbaFrame page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double a = std::sin(x * 0.071 + y * 0.113) + std::sin(x * 0.023 - y * 0.057 + 1.3) + std::sin(y * 0.0191 + 0.4);
      std::uint8_t* p = &page.rgba[(std::size_t{y} * width + x) * 4];
      p[0] = std::uint8_t(128 + 40 * a), p[1] = std::uint8_t(128 - 30 * a), p[2] = std::uint8_t(128 + 20 * std::sin(a * 2));
    }
  }
  return page;
}

RgbaFrame with_noise(RgbaFrame frame, int amplitude, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delta(-amplitude, amplitude);
  for (std::size_t i = 0; i < frame.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    frame.rgba[i] = std::uint8_t(std::clamp(frame.rgba[i] + delta(random), 0, 255));
  }
  return frame;
}

const OffsetSearchParams kEngineParams{};

TEST(FrameStitcher, ProbeBandsOfA160RowGreyImageStartAt40_72And104) {
  const RgbaFrame frame = noise_image(320, 320, 1);
  const GreyImage grey = downsample_grey_rows(frame, kEngineParams.factor);
  ASSERT_EQ(grey.width, 160U);
  ASSERT_EQ(grey.height, 160U);
  std::vector<std::uint64_t> starts;
  for (double f : kEngineParams.probes) starts.push_back(probe_band_start(f, grey.height, kEngineParams.band));
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{40, 72, 104}));
  EXPECT_EQ(probe_band_start(0.0, 160, 16), 0U);
  EXPECT_EQ(probe_band_start(1.0, 160, 16), 144U);
}

TEST(FrameStitcher, DownsampleAveragesLumaOverBlocksAndDropsPartialOnes) {
  // 5 × 3 pixels: with n = 2 only the top-left 4 × 2 pixels count.
  RgbaFrame frame{5, 3, std::vector<std::uint8_t>(5 * 3 * 4, 200)};
  const auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &frame.rgba[(y * 5 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 0;  // alpha never counts
  };
  put(0, 0, 10, 20, 30), put(1, 0, 40, 50, 60), put(0, 1, 70, 80, 90), put(1, 1, 100, 110, 120);
  const GreyImage grey = downsample_grey_rows(frame, 2);
  ASSERT_EQ(grey.width, 2U);
  ASSERT_EQ(grey.height, 1U);
  // (299·220 + 587·260 + 114·300) ÷ 4000 = 63.15; a grey 200 block stays 200.
  EXPECT_EQ(grey.luma, (std::vector<std::uint8_t>{63, 200}));

  EXPECT_EQ(downsample_grey_rows(frame, 0).luma.size(), 15U);  // 0 counts as 1
  // The 3 × 3 block: the four pixels above and five grey ones, 1252600 ÷ 9000.
  EXPECT_EQ(downsample_grey_rows(frame, 3).luma, (std::vector<std::uint8_t>{139}));
  EXPECT_TRUE(downsample_grey_rows(frame, 6).luma.empty());
}

struct EstimateCase {
  const char* name;
  RgbaFrame previous;
  RgbaFrame current;
  OffsetEstimate expected;
};

TEST(FrameStitcher, EstimatorTable) {
  const RgbaFrame page = noise_image(320, 1600, 7);
  const RgbaFrame stripes = striped_page(320, 800, 40);
  const RgbaFrame photo = smooth_page(320, 800);
  const RgbaFrame small = noise_image(16, 200, 9);
  const std::vector<EstimateCase> cases = {
      {"identical frames", window_of(page, 0, 320), window_of(page, 0, 320), {true, 0}},
      {"moved 60 rows", window_of(page, 0, 320), window_of(page, 60, 320), {true, 60}},
      {"odd shift refined at full resolution", window_of(photo, 100, 320), window_of(photo, 161, 320), {true, 61}},
      // Only the top probe finds it downwards and only the bottom one upwards.
      {"moved 200 of 320 rows", window_of(page, 0, 320), window_of(page, 200, 320), {true, 200}},
      {"moved by more than the frame", window_of(page, 0, 320), window_of(page, 400, 320), {false, 0}},
      {"unrelated frames", noise_image(320, 320, 1), noise_image(320, 320, 2), {false, 0}},
      {"mild capture noise", window_of(page, 0, 320), with_noise(window_of(page, 60, 320), 12, 3), {true, 60}},
      {"heavy capture noise", window_of(page, 0, 320), with_noise(window_of(page, 60, 320), 60, 3), {false, 0}},
      {"different heights", window_of(page, 0, 320), window_of(page, 0, 300), {false, 0}},
      {"different widths", noise_image(320, 320, 1), noise_image(300, 320, 1), {false, 0}},
      // Every shift ties on a blank page: the smallest one wins.
      {"blank frames", solid(320, 320, 255), solid(320, 320, 255), {true, 0}},
      // Stripes repeat every 40 rows, so 10, 50, 90 … all match exactly.
      {"periodic content picks the smallest shift", window_of(stripes, 0, 320), window_of(stripes, 50, 320), {true, 10}},
      {"16 × 64 is the smallest size", window_of(small, 0, 64), window_of(small, 0, 64), {true, 0}},
      {"63 rows", window_of(small, 0, 63), window_of(small, 0, 63), {false, 0}},
      {"15 columns", noise_image(15, 200, 4), noise_image(15, 200, 4), {false, 0}},
      {"width 0", RgbaFrame{0, 320, {}}, RgbaFrame{0, 320, {}}, {false, 0}},
      {"buffer shorter than its size", RgbaFrame{320, 320, std::vector<std::uint8_t>(100)},
       RgbaFrame{320, 320, std::vector<std::uint8_t>(100)}, {false, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_scroll_offset(c.previous, c.current, kEngineParams), c.expected) << c.name;
  }
}

TEST(FrameStitcher, EverySadKernelGivesThePlainSums) {
  std::mt19937 random(5);
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 63, 64, 65, 127, 1000, 4099}) {
    std::vector<std::uint8_t> a(n), b(n);
    for (auto& v : a) v = std::uint8_t(random());
    for (auto& v : b) v = std::uint8_t(random());
    std::uint64_t plain = 0;
    for (std::size_t i = 0; i < n; ++i) plain += std::uint64_t(std::abs(int(a[i]) - int(b[i])));
    for (SadKernel kernel : {SadKernel::Scalar, SadKernel::Sse2, SadKernel::Avx2}) {
      if (!sad_kernel_supported(kernel)) continue;
      EXPECT_EQ(sum_abs_diff(kernel, a, b), plain) << "n " << n << " kernel " << int(kernel);
    }
  }
  // Extremes: every byte differs by 255.
  const std::vector<std::uint8_t> zeros(100003, 0), full(100003, 255);
  EXPECT_EQ(sum_abs_diff(best_sad_kernel(), zeros, full), 100003ULL * 255);
}

TEST(FrameStitcher, ScalarAndSimdEstimatorsAgreeOnRandomFrames) {
  std::mt19937 random(21);
  for (int round = 0; round < 12; ++round) {
    const std::uint32_t width = 16 + random() % 300;
    const std::uint32_t height = 64 + random() % 300;
    const RgbaFrame page = with_noise(striped_page(width, height * 2, 8 + random() % 90), 30, random());
    const std::uint32_t shift = random() % height;
    const RgbaFrame previous = window_of(page, 0, height);
    const RgbaFrame current = with_noise(window_of(page, shift, height), int(random() % 20), random());
    const OffsetEstimate scalar = estimate_scroll_offset(previous, current, kEngineParams, SadKernel::Scalar);
    for (SadKernel kernel : {SadKernel::Sse2, SadKernel::Avx2}) {
      if (!sad_kernel_supported(kernel)) continue;
      EXPECT_EQ(estimate_scroll_offset(previous, current, kEngineParams, kernel), scalar) << round;
    }
  }
}

// The engine's loop over a 320 × 1600 page seen through a 320-row window
// that moves 60 rows a frame, the last move cut short by the page's end.
TEST(FrameStitcher, StitchingTheSyntheticWindowsRebuildsThePage) {
  const RgbaFrame page = noise_image(320, 1600, 3);
  StitchedImage image = StitchedImage::create(window_of(page, 0, 320), ScrollEngineConfig{});
  for (std::uint32_t top = 60;; top += 60) {
    const RgbaFrame frame = window_of(page, std::min<std::uint32_t>(top, 1280), 320);
    const OffsetEstimate estimate = estimate_scroll_offset(image.previous, frame, kEngineParams);
    if (!estimate.found || estimate.shift == 0) break;
    ASSERT_EQ(append_frame_rows(image, frame, estimate.shift).kind, AppendKind::Appended);
    accept_appended_frame(image, frame);
  }
  const ScrollResult result = finish_stitched_image(std::move(image), ScrollEndReason::Bottom);
  EXPECT_EQ(result.frames, 23U);
  EXPECT_EQ(result.width, 320U);
  EXPECT_EQ(result.height, 1600U);
  EXPECT_TRUE(result.rgba == page.rgba);
}

TEST(FrameStitcher, AppendTakesTheFramesLastRowsOrSaysWhyNot) {
  StitchedImage image = StitchedImage::create(noise_image(8, 10, 1), ScrollEngineConfig{});
  const RgbaFrame frame = noise_image(8, 10, 2);
  EXPECT_EQ(append_frame_rows(image, noise_image(9, 10, 2), 3), AppendOutcome{.kind = AppendKind::WidthMismatch});
  EXPECT_EQ(append_frame_rows(image, frame, 11),
            (AppendOutcome{.kind = AppendKind::Gap, .shift = 11, .frame_height = 10}));
  EXPECT_EQ(append_frame_rows(image, frame, 0).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 10U);
  ASSERT_EQ(append_frame_rows(image, frame, 3).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 13U);
  EXPECT_TRUE(std::equal(image.pixels.end() - 3 * 8 * 4, image.pixels.end(), frame.rgba.end() - 3 * 8 * 4));
  EXPECT_EQ(image.frames, 1U);  // counting is the caller's half
  accept_appended_frame(image, frame);
  EXPECT_EQ(image.frames, 2U);
  EXPECT_TRUE(image.previous.rgba == frame.rgba);
}

TEST(FrameStitcher, HeightLimitIsInclusive) {
  StitchedImage image = StitchedImage::create(solid(1, 19999, 9), ScrollEngineConfig{});
  const RgbaFrame frame = solid(1, 50, 9);
  EXPECT_EQ(append_frame_rows(image, frame, 1).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 20000U);
  EXPECT_EQ(append_frame_rows(image, frame, 1),
            (AppendOutcome{.kind = AppendKind::Limit, .new_height = 20001, .max_height = 20000}));
  EXPECT_EQ(image.height(), 20000U);
}

TEST(FrameStitcher, PixelLimitStopsA1600WideImageAt18750Rows) {
  StitchedImage image = StitchedImage::create(solid(1600, 18749, 9), ScrollEngineConfig{});
  image.previous = {};
  image.pixels.reserve(std::size_t{1600} * 18751 * 4);
  const RgbaFrame frame = solid(1600, 2, 9);
  EXPECT_EQ(append_frame_rows(image, frame, 1).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 18750U);  // 30 000 000 pixels
  EXPECT_EQ(append_frame_rows(image, frame, 1),
            (AppendOutcome{.kind = AppendKind::Limit, .new_height = 18751, .max_height = 20000}));
}

TEST(FrameStitcher, ZeroLimitsCountAsOneAndWidthZeroHasNoRows) {
  StitchedImage image = StitchedImage::create(solid(4, 3, 1), ScrollEngineConfig{.max_height = 0, .max_pixels = 0});
  EXPECT_EQ(image.max_height, 1U);
  EXPECT_EQ(image.max_pixels, 1U);
  EXPECT_EQ(append_frame_rows(image, solid(4, 3, 1), 1).kind, AppendKind::Limit);

  StitchedImage empty = StitchedImage::create(RgbaFrame{0, 5, {}}, ScrollEngineConfig{});
  EXPECT_EQ(empty.height(), 0U);
  EXPECT_EQ(append_frame_rows(empty, RgbaFrame{0, 5, {}}, 2).kind, AppendKind::Appended);
  const ScrollResult result = finish_stitched_image(std::move(empty), ScrollEndReason::Gap);
  EXPECT_EQ(result.height, 0U);
  EXPECT_EQ(result.reason, ScrollEndReason::Gap);
  EXPECT_FALSE(stitched_thumbnail(StitchedImage::create(RgbaFrame{0, 5, {}}, ScrollEngineConfig{})));
}

TEST(FrameStitcher, ThumbnailSizes) {
  struct Case {
    std::uint64_t width, height, thumb_width, thumb_height;
  };
  for (const Case c : {Case{800, 5000, 208, 1300}, Case{100, 50, 100, 50}, Case{208, 7, 208, 7},
                       Case{1000, 3, 208, 1}, Case{209, 1, 208, 1}}) {
    const std::vector<std::uint8_t> pixels(c.width * c.height * 4, 128);
    const auto thumb = downscale_rgba(pixels.data(), pixels.size(), c.width, c.height);
    ASSERT_TRUE(thumb) << c.width << "x" << c.height;
    EXPECT_EQ(thumb->width, c.thumb_width);
    EXPECT_EQ(thumb->height, c.thumb_height);
  }
  const std::vector<std::uint8_t> pixels(400, 1);
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 0, 100));
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 10, 0));
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 10, 11));  // 440 bytes needed
}

TEST(FrameStitcher, ThumbnailPixelsAreTruncatedBlockMeansWithOpaqueAlpha) {
  // 416 × 2 → 208 × 1: each target pixel covers 2 × 2 source pixels.
  std::vector<std::uint8_t> pixels(416 * 2 * 4, 0);
  const auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &pixels[(y * 416 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  put(0, 0, 10, 0, 255), put(1, 0, 11, 0, 255), put(0, 1, 12, 3, 255), put(1, 1, 12, 0, 254);
  put(415, 1, 200, 100, 7);
  const auto thumb = downscale_rgba(pixels.data(), pixels.size(), 416, 2);
  ASSERT_TRUE(thumb);
  const std::vector<std::uint8_t> first(thumb->rgba.begin(), thumb->rgba.begin() + 4);
  const std::vector<std::uint8_t> last(thumb->rgba.end() - 4, thumb->rgba.end());
  EXPECT_EQ(first, (std::vector<std::uint8_t>{11, 0, 254, 255}));  // 45/4, 3/4, 1019/4
  EXPECT_EQ(last, (std::vector<std::uint8_t>{50, 25, 1, 255}));
}

struct SessionFields {
  ScrollPhase phase = ScrollPhase::Capturing;
  std::uint64_t frames = 0, width = 0, height = 0;
  std::optional<ScrollEndReason> reason;
  std::optional<std::string> thumbnail;
  std::optional<core::image_codec::RgbaImage> done_image;
  std::optional<std::string> error;
};

TEST(FrameStitcher, DeliveryHandsOverTheImageAndItsPreview) {
  const RgbaFrame page = noise_image(416, 30, 8);
  SessionFields session;
  mark_scroll_done(session, ScrollResult{page.rgba, 416, 30, 4, ScrollEndReason::MaxLength});
  EXPECT_EQ(session.phase, ScrollPhase::Done);
  EXPECT_EQ(session.frames, 4U);
  EXPECT_EQ(session.reason, ScrollEndReason::MaxLength);
  EXPECT_FALSE(session.error);
  ASSERT_TRUE(session.done_image);
  EXPECT_EQ(session.done_image->width, 416U);
  EXPECT_EQ(session.done_image->height, 30U);
  EXPECT_TRUE(session.done_image->rgba == page.rgba);

  ASSERT_TRUE(session.thumbnail);
  const auto preview = core::image_data::decode_png_data_url(*session.thumbnail);
  ASSERT_TRUE(preview);
  const auto expected = downscale_rgba(page.rgba.data(), page.rgba.size(), 416, 30);
  EXPECT_EQ(preview->width, 208U);
  EXPECT_EQ(preview->height, 15U);
  EXPECT_TRUE(preview->rgba == expected->rgba);
}

TEST(FrameStitcher, DeliveryOfPixelsThatDoNotFillTheSizeIsAnInvalidFrame) {
  struct Case {
    const char* name;
    ScrollResult result;
  };
  const std::vector<Case> cases = {
      {"short buffer", ScrollResult{std::vector<std::uint8_t>(20), 3, 2, 1, ScrollEndReason::Bottom}},
      {"size beyond 32 bits", ScrollResult{std::vector<std::uint8_t>(64), 70000, 70000, 1, ScrollEndReason::Bottom}},
  };
  for (const auto& c : cases) {
    SessionFields session;
    session.done_image = core::image_codec::RgbaImage{1, 1, {0, 0, 0, 0}};
    mark_scroll_done(session, c.result);
    EXPECT_EQ(session.phase, ScrollPhase::Error) << c.name;
    EXPECT_EQ(session.error, "invalid-frame") << c.name;
    EXPECT_FALSE(session.done_image) << c.name;
    EXPECT_EQ(session.height, c.result.height) << c.name;
  }
}

}  // namespace
}  // namespace tarvio::scroll
