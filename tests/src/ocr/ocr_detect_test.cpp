// SPDX-License-Identifier: MIT
#include "ocr/ocr_detect.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvio::ocr::onnx {
namespace {

// Pins the numbers around text detection: the input size chosen for a picture, the normalised
// tensor, the bands a large input is cut into, the check of the output shape, and the boxes read
// from the probability map. The resizing used on pictures is checked at the end. Inputs are tiny
// hand-made images and maps, so each expected value can be worked out by hand, and no model is
// run.
TEST(DetInputSize, RaisesTheShorterSideTo736AndRoundsTo32) {
  struct Case {
    std::uint32_t w, h;
    DetSize expected;
  };
  // Each side is scaled, then rounded to the nearest multiple of 32: 1080 / 32 = 33.75 becomes 34,
  // so 1088. A side of zero still gives 32, the smallest step.
  const Case cases[] = {
      {100, 20, {3680, 736}},   // scale 36.8
      {1000, 800, {992, 800}},  // not scaled; 31.25 rounds to 31
      {1, 1, {736, 736}},      {736, 736, {736, 736}}, {1920, 1080, {1920, 1088}},
      {50, 200, {736, 2944}},  // taller than wide: the width is the shorter side
      {0, 0, {32, 32}},        {10, 0, {32, 32}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(det_input_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

TEST(DetInputSize, UpscaleKeepsTheLongerSideWithin4096) {
  // 1500×25 would otherwise be 44160×736.
  EXPECT_EQ(det_input_size(1500, 25), (DetSize{4096, 64}));
  // 400×60: scale 12.27 is cut to 10.24; 60 × 10.24 / 32 = 19.2 → 19.
  EXPECT_EQ(det_input_size(400, 60), (DetSize{4096, 608}));
  // A long side already beyond the cap keeps scale 1.
  EXPECT_EQ(det_input_size(5000, 100), (DetSize{4992, 96}));
  // The cap applies to height as well: the wanted scale 14.72 is cut to 4096 / 2000 = 2.048, and
  // 50 × 2.048 / 32 = 3.2 rounds to 3 steps, 96.
  EXPECT_EQ(det_input_size(50, 2000), (DetSize{96, 4096}));
}

TEST(DetInputSize, LargeImagesAreScaledDownToThePixelBudget) {
  struct Case {
    std::uint32_t w, h;
    DetSize expected;
  };
  // The budget is 2560 × 1440 = 3686400 pixels. Above it both sides shrink by the square root of
  // budget over area: for 3840×2160 that is sqrt(0.444) = 2/3.
  const Case cases[] = {
      {2560, 1440, {2560, 1440}},  // exactly the budget: unchanged
      {3840, 2160, {2560, 1440}},  // scale 2/3
      {7680, 4320, {2560, 1440}},  // scale 1/3
      {4000, 4000, {1920, 1920}},  // square: sqrt(3686400) = 1920
      {2000, 2000, {1920, 1920}},  // 4 MP: scale 0.96
  };
  for (const auto& c : cases) {
    EXPECT_EQ(det_input_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

// Maps are stored row by row. The product is taken in size_t so that it cannot overflow 32 bits.
std::vector<float> blank_map(std::uint32_t h, std::uint32_t w) {
  return std::vector<float>(static_cast<std::size_t>(h) * w, 0.0f);
}

// Paints a square whose top left corner is row r0, column c0. The square must lie inside the map,
// as nothing is clipped here.
void fill(std::vector<float>& map, std::uint32_t w, std::uint32_t r0, std::uint32_t c0,
          std::uint32_t size, float value) {
  for (std::uint32_t y = r0; y < r0 + size; ++y) {
    for (std::uint32_t x = c0; x < c0 + size; ++x) map[std::size_t(y) * w + x] = value;
  }
}

TEST(ExtractTextBoxes, SolidBlockGivesTheUnclippedBox) {
  auto map = blank_map(100, 100);
  fill(map, 100, 10, 10, 10, 1.0f);
  // The block covers 10 to 19 and dilation adds one row and one column, making it 11×11. The
  // margin is area over perimeter times 1.6, 121 / 44 × 1.6 = 4.4, which gives 10 − 4.4 = 5.6 and
  // 20 + 4.4 = 24.4.
  const auto boxes = extract_text_boxes(map, 100, 100, 100, 100);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].x0, 5.6f, 1e-4);
  EXPECT_NEAR(boxes[0].y0, 5.6f, 1e-4);
  EXPECT_NEAR(boxes[0].x1, 24.4f, 1e-4);
  EXPECT_NEAR(boxes[0].y1, 24.4f, 1e-4);
}

TEST(ExtractTextBoxes, BoxesScaleFromMapToImage) {
  auto map = blank_map(100, 100);
  fill(map, 100, 10, 10, 10, 1.0f);
  // The map's size goes in as height then width, the image's as width then height. Here x doubles
  // (5.6 to 11.2) and y halves (5.6 to 2.8), so swapped arguments would show.
  const auto boxes = extract_text_boxes(map, 100, 100, 200, 50);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].x0, 11.2f, 1e-4);
  EXPECT_NEAR(boxes[0].y0, 2.8f, 1e-4);
  EXPECT_NEAR(boxes[0].x1, 48.8f, 1e-4);
  EXPECT_NEAR(boxes[0].y1, 12.2f, 1e-4);
}

TEST(ExtractTextBoxes, DropsWeakSmallAndInvalidRegions) {
  auto weak = blank_map(50, 50);
  // The mean is taken over the dilated area but from the undilated values: 4 × 0.9 / 9 = 0.4.
  fill(weak, 50, 20, 20, 2, 0.9f);  // dilated to 3×3, mean 0.4
  EXPECT_TRUE(extract_text_boxes(weak, 50, 50, 50, 50).empty());

  auto at_threshold = blank_map(50, 50);
  fill(at_threshold, 50, 10, 10, 8, 0.3f);  // not strictly above 0.3
  EXPECT_TRUE(extract_text_boxes(at_threshold, 50, 50, 50, 50).empty());

  auto not_a_number = blank_map(50, 50);
  // A NaN compares false with any number, so it is never above the threshold.
  fill(not_a_number, 50, 10, 10, 8, std::nanf(""));
  EXPECT_TRUE(extract_text_boxes(not_a_number, 50, 50, 50, 50).empty());

  auto thin = blank_map(20, 200);  // one row: 2 high after dilation
  for (std::uint32_t x = 10; x < 150; ++x) thin[5 * 200 + x] = 1.0f;
  EXPECT_TRUE(extract_text_boxes(thin, 20, 200, 200, 20).empty());

  auto map = blank_map(10, 10);
  EXPECT_TRUE(extract_text_boxes(map, 0, 10, 10, 10).empty());
  // The span holds 50 of the 100 values a 10×10 map needs, and the answer is again no boxes.
  EXPECT_TRUE(extract_text_boxes(std::span(map).first(50), 10, 10, 10, 10).empty());
}

TEST(ExtractTextBoxes, StopsAtTheFirstThousandInScanOrder) {
  // 3×3 blocks every 6 map pixels: 34 × 34 = 1156 qualifying components.
  const std::uint32_t side = 204;
  // Dilation grows each 3×3 block to 4×4, which still leaves two empty pixels before the next, so
  // neighbours do not merge. The last block starts at 33 × 6 + 1 = 199 and fits in 204.
  auto map = blank_map(side, side);
  for (std::uint32_t r = 0; r < 34; ++r) {
    for (std::uint32_t c = 0; c < 34; ++c) fill(map, side, r * 6 + 1, c * 6 + 1, 3, 1.0f);
  }
  const auto boxes = extract_text_boxes(map, side, side, side, side);
  ASSERT_EQ(boxes.size(), 1000u);
  // 1000 = 29 full rows of 34, then 14 more: the last is row 29, column 13.
  EXPECT_NEAR(boxes.back().x0, 13 * 6 + 1 - 1.6f, 1e-3);
  // The margin of a 4×4 region is 16 / 16 × 1.6 = 1.6.
  EXPECT_NEAR(boxes.back().y0, 29 * 6 + 1 - 1.6f, 1e-3);
}

TEST(DetMapSize, ChecksTheOutputShape) {
  const std::int64_t good[] = {1, 1, 3, 4};
  auto size = det_map_size(good, 12);
  ASSERT_TRUE(size);
  // The pair is height first, then width.
  EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{3, 4}));

  const std::int64_t two_channels[] = {1, 2, 3, 4};
  EXPECT_EQ(det_map_size(two_channels, 24).error().text(),
            "ocr-inference(det-output): 输出形状异常:[1, 2, 3, 4](期望 [1,1,H,W])");
  // A wrong number of dimensions is refused too, and a negative dimension is printed as 0 in the
  // message.
  const std::int64_t negative[] = {-1, 1, 3};
  EXPECT_EQ(det_map_size(negative, 24).error().message, "输出形状异常:[0, 1, 3](期望 [1,1,H,W])");
  // The shape is fine here, but 11 values cannot fill 3 × 4 = 12.
  EXPECT_EQ(det_map_size(good, 11).error().message, "概率图元素数 11 < 3*4");
}

TEST(DetInputTensor, NormalisesPlanesWithImageNetMeanAndStd) {
  ocr::image::RgbImage image{2, 1, {255, 0, 128, 0, 0, 0}};
  // Pixels come interleaved as RGB and leave as three planes, so with two pixels the index is
  // plane × 2 + pixel: t[4] is blue of pixel 0.
  const auto t = det_input_tensor(image);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_NEAR(t[0], (1.0f - 0.485f) / 0.229f, 1e-5);             // R of pixel 0
  EXPECT_NEAR(t[1], (0.0f - 0.485f) / 0.229f, 1e-5);             // R of pixel 1
  EXPECT_NEAR(t[2], (0.0f - 0.456f) / 0.224f, 1e-5);             // G of pixel 0
  EXPECT_NEAR(t[4], (128.0f / 255.0f - 0.406f) / 0.225f, 1e-5);  // B of pixel 0
}

TEST(DetInputTensor, ARowRangeIsThatPartOfEachPlane) {
  ocr::image::RgbImage image{2, 3, {}};
  for (int i = 0; i < 18; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 10));
  const auto whole = det_input_tensor(image);
  // The arguments are the first row and the number of rows. Two rows of two pixels make 4 values
  // per plane, against 6 in the whole tensor.
  const auto rows = det_input_tensor(image, 1, 2);
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t c = 0; c < 3; ++c) {
    // The 2 skips row 0 of the plane, which is one row of width 2.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[c * 4 + i], whole[c * 6 + 2 + i]) << c << "," << i;
  }
  EXPECT_EQ(det_input_tensor(image, 2, 5).size(), 6u);  // cut at the last row
}

TEST(DetBands, SmallInputsRunWholeAndLargeOnesInOverlappingBands) {
  EXPECT_EQ(det_bands(1920, 1088, 1920 * 1088), (std::vector<DetBand>{{0, 1088, 0, 1088}}));
  // A band holds first_row, rows, keep_from and keep_to. With a margin of 64 rows the first run
  // reads 736 + 64 = 800 rows, and the second starts at 736 − 64 = 672 and reads 1440 − 672 = 768.
  // At 2560 wide, 800 rows stay under the limit of 2088960 pixels.
  EXPECT_EQ(det_bands(2560, 1440, 1920 * 1088),
            (std::vector<DetBand>{{0, 800, 0, 736}, {672, 768, 736, 1440}}));
  EXPECT_EQ(det_bands(64, 32, 1), (std::vector<DetBand>{{0, 32, 0, 32}}));  // one step cannot be cut
  struct Case {
    std::uint32_t width, height;
    std::size_t max_pixels;
  };
  // The last case allows a single pixel, which no band can meet; the input is still cut, and the
  // band rules below must hold all the same.
  for (const Case c : {Case{2560, 1440, 1920 * 1088}, Case{4096, 2304, 1920 * 1088}, Case{640, 4096, 640 * 480},
                       Case{320, 96, 320 * 32}, Case{2560, 1440, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.max_pixels);
    const auto bands = det_bands(c.width, c.height, c.max_pixels);
    ASSERT_GT(bands.size(), 1u);
    std::uint32_t next = 0;
    for (const DetBand& band : bands) {
      // Kept rows tile the input in order; every run is whole 32-row steps
      // with the margin of picture around what it keeps, where there is any.
      EXPECT_EQ(band.keep_from, next);
      next = band.keep_to;
      EXPECT_EQ(band.first_row % 32, 0u);
      EXPECT_EQ(band.rows % 32, 0u);
      // Comparing before subtracting keeps the unsigned row number from wrapping below zero near
      // the top.
      EXPECT_EQ(band.first_row, band.keep_from > kDetBandMargin ? band.keep_from - kDetBandMargin : 0);
      EXPECT_EQ(band.first_row + band.rows, std::min(c.height, band.keep_to + kDetBandMargin));
    }
    // Without this, bands that stop short of the last row would pass the loop.
    EXPECT_EQ(next, c.height);
  }
}

TEST(ResizeTriangle, KeepsSizeAndFlatColours) {
  ocr::image::RgbImage image{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
  EXPECT_EQ(ocr::image::resize_triangle(image, 3, 2).pixels, image.pixels);

  ocr::image::RgbImage flat{7, 5, std::vector<std::uint8_t>(7 * 5 * 3, 200)};
  // Covers shrinking, enlarging and a single pixel. A flat colour stays exact only if the weights
  // of every output pixel add up to one, edges included.
  for (auto [w, h] : {std::pair{3u, 2u}, std::pair{20u, 11u}, std::pair{1u, 1u}}) {
    const auto resized = ocr::image::resize_triangle(flat, w, h);
    EXPECT_EQ(resized.pixels, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 200));
  }
}

TEST(ResizeTriangle, InterpolatesBetweenSamples) {
  ocr::image::RgbImage image{2, 1, {0, 0, 0, 255, 255, 255}};
  const auto wide = ocr::image::resize_triangle(image, 4, 1);
  // Outer pixels sit on the samples, inner ones a quarter of the way in.
  EXPECT_EQ(wide.pixels[0], 0);
  // A quarter of 255 is 63.75, rounded to 64; three quarters is 191.25, rounded to 191. Indexes
  // step by 3 because each pixel has three channels.
  EXPECT_EQ(wide.pixels[3], 64);
  EXPECT_EQ(wide.pixels[6], 191);
  EXPECT_EQ(wide.pixels[9], 255);
  const auto one = ocr::image::resize_triangle(image, 1, 1);
  // The mean 127.5 rounds up.
  EXPECT_EQ(one.pixels[0], 128);
}

}  // namespace
}  // namespace tarvio::ocr::onnx
