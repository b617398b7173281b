// SPDX-License-Identifier: MIT
#include "ocr/ocr_recognize.hpp"

#include <gtest/gtest.h>

namespace tarvio::ocr::onnx {
namespace {

// Each pixel holds its own coordinates: R = x, G = y, B = 7.
ocr::image::RgbImage coordinate_image(std::uint32_t w, std::uint32_t h) {
  // Coordinates are narrowed to 8 bits, so a side of up to 256 keeps each value distinct; the
  // tests below stay at 100 or less.
  ocr::image::RgbImage image{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.pixels.insert(image.pixels.end(), {std::uint8_t(x), std::uint8_t(y), 7});
    }
  }
  return image;
}

TEST(RecInputSize, TensorAndImageWidths) {
  struct Case {
    std::uint32_t w, h;
    RecSize expected;
  };
  // Expected is the tensor width, then the width the picture takes once scaled to height 48. For
  // 40×20 that is 40 · 48 / 20 = 96 inside a 320 wide tensor; for 30×44 it is 32.7, which gives
  // 33. The tensor grows with the picture from 320 up to 1280.
  const Case cases[] = {
      {40, 20, {320, 96}},       // a rotated 20×40 box: r = 2
      {30, 44, {320, 33}},       // ratio 1.47 stays upright
      {2000, 40, {1280, 1280}},  // r = 50: both squeezed to 1280
      {1, 1, {320, 48}},        {400, 48, {400, 400}}, {1281, 48, {1280, 1280}},
  };
  for (const auto& c : cases) EXPECT_EQ(rec_input_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(CropBox, TallBoxesAreTurnedCounterClockwise) {
  const auto image = coordinate_image(100, 100);
  // The right and bottom edges are exclusive: x runs from 10 to 29 and y from 20 to 59.
  const auto crop = crop_box(image, TextBox{10, 20, 30, 60});  // 20 wide, 40 high
  ASSERT_EQ(crop.width, 40u);
  ASSERT_EQ(crop.height, 20u);
  // Source column x, row y lands at column y, row cw − 1 − x.
  EXPECT_EQ(crop.at(0, 19)[0], 10);  // source (0, 0) → image (10, 20)
  EXPECT_EQ(crop.at(0, 19)[1], 20);
  // With the opposite corner checked too, the direction is fixed: a clockwise turn would put
  // source (0, 0) here instead.
  EXPECT_EQ(crop.at(39, 0)[0], 29);  // source (19, 39) → image (29, 59)
  EXPECT_EQ(crop.at(39, 0)[1], 59);

  const auto upright = crop_box(image, TextBox{0, 0, 30, 44});  // ratio 1.47
  EXPECT_EQ(upright.width, 30u);
  EXPECT_EQ(upright.height, 44u);
}

TEST(CropBox, ClampsToTheImageAndKeepsAtLeastOnePixel) {
  const auto image = coordinate_image(50, 40);
  // Left goes to 0 and right to 50. The top 30.9 drops to 30 and the bottom stops at 40, so 10
  // rows remain.
  const auto outside = crop_box(image, TextBox{-5.5f, 30.9f, 80, 90});
  EXPECT_EQ(outside.width, 50u);
  EXPECT_EQ(outside.height, 10u);
  EXPECT_EQ(outside.at(0, 0)[1], 30);

  // Right and bottom lie before left and top; the crop is then the single pixel at the left edge,
  // x = 20.
  const auto inverted = crop_box(image, TextBox{20, 10, 5, 2});
  EXPECT_EQ(inverted.width, 1u);
  EXPECT_EQ(inverted.height, 1u);
  EXPECT_EQ(inverted.at(0, 0)[0], 20);

  // A box wholly past the image gives its last pixel, (49, 39), not an empty crop.
  const auto corner = crop_box(image, TextBox{60, 50, 70, 60});
  EXPECT_EQ(corner.width, 1u);
  EXPECT_EQ(corner.height, 1u);
  EXPECT_EQ(corner.at(0, 0)[0], 49);
  EXPECT_EQ(corner.at(0, 0)[1], 39);
}

TEST(RecInputTensor, ScalesToMinusOneToOneAndPadsWithZero) {
  // Green is 0 while red and blue are 255, so both ends of the range show up, and in different
  // planes.
  ocr::image::RgbImage white{1, 1, {255, 0, 255}};
  const RecSize size = rec_input_size(1, 1);
  const auto t = rec_input_tensor(white, size);
  // Planes follow one another as R, G, B, each 48 rows of 320, so a value sits at channel · plane
  // + row · 320 + column.
  const std::size_t plane = 48 * 320;
  ASSERT_EQ(t.size(), plane * 3);
  EXPECT_FLOAT_EQ(t[0], 1.0f);                       // R at (0, 0)
  EXPECT_FLOAT_EQ(t[plane + 47 * 320 + 47], -1.0f);  // G at (row 47, column 47)
  EXPECT_FLOAT_EQ(t[2 * plane + 320 + 10], 1.0f);    // B at (row 1, column 10)
  // Padding is 0, the middle of the range, and so differs from a black pixel, which is −1.
  EXPECT_FLOAT_EQ(t[48], 0.0f);                      // column Rw = 48: padding
  EXPECT_FLOAT_EQ(t[plane + 319], 0.0f);
}

TEST(CtcGreedyDecode, CollapsesRepeatsAndDropsBlanks) {
  const std::vector<std::string> labels{"", "", "", "", "", "a", "", "b", ""};
  const std::size_t c = 9;
  std::vector<float> scores;
  // Best class per step: blank, a, a, blank, a, b, b. The blank between the a's keeps the third
  // one as a new letter, while the direct repeats collapse, giving "aab".
  for (std::size_t index : {0, 5, 5, 0, 5, 7, 7}) {
    std::vector<float> row(c, 0.1f);
    row[index] = 0.9f;
    scores.insert(scores.end(), row.begin(), row.end());
  }
  EXPECT_EQ(ctc_greedy_decode(scores, 7, c, labels), "aab");
  // Columns beyond the data are not read.
  EXPECT_EQ(ctc_greedy_decode(std::span(scores).first(c * 3), 7, c, labels), "a");
  EXPECT_EQ(ctc_greedy_decode(scores, 7, 0, labels), "");
}

TEST(CtcGreedyDecode, TiesGoToTheFirstIndexAndUnknownIndicesAddNothing) {
  const std::vector<std::string> labels{"", "x", "y"};
  // Row 0: 1 and 2 tie → 1. Row 1: class 3 beyond the labels. Row 2: all −inf → 0.
  const float inf = std::numeric_limits<float>::infinity();
  // Three rows of four classes against three labels, so the 9 in row 1 wins with an index that has
  // no label.
  const std::vector<float> scores{0, 5, 5, 0, 0, 1, 1, 9, -inf, -inf, -inf, -inf};
  EXPECT_EQ(ctc_greedy_decode(scores, 3, 4, labels), "x");
}

TEST(RecLogitsSize, AcceptsBothLayoutsAndChecksLabels) {
  const std::int64_t three[] = {1, 4, 5};
  EXPECT_EQ(*rec_logits_size(three, 20, 5), (std::pair<std::size_t, std::size_t>{4, 5}));
  const std::int64_t two[] = {4, 5};
  EXPECT_EQ(*rec_logits_size(two, 20, 5), (std::pair<std::size_t, std::size_t>{4, 5}));

  // The 40 values do fit 2 · 4 · 5; the shape is refused for its batch of 2 alone.
  const std::int64_t batch[] = {2, 4, 5};
  EXPECT_EQ(rec_logits_size(batch, 40, 5).error().text(),
            "ocr-inference(rec-output): 输出形状异常:[2, 4, 5](期望 [1,T,C])");
  // The last argument counts the labels with two added to the dictionary's lines, so 6 is reported
  // as 4 + 2.
  auto mismatch = rec_logits_size(three, 20, 6);
  EXPECT_EQ(mismatch.error().text(), "ocr-dict: 字典 4 行(含 blank/空格)+2 与模型类别数 5 不符");
  EXPECT_EQ(mismatch.error().code(), "dict_failed");
  EXPECT_EQ(rec_logits_size(three, 19, 5).error().message, "logits 元素数 19 < 4*5");
}

}  // namespace
}  // namespace tarvio::ocr::onnx
