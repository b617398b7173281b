// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ocr/ocr_onnx.hpp"

// Text detection: sizing, normalisation, the detection run and the boxes
// taken from its probability map.
namespace tarvio::ocr::onnx {

// One detected region, in pixels of the input image.
struct TextBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const TextBox&) const = default;
};

struct DetSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DetSize&) const = default;
};

// The longer side an upscaled detection input may reach; images scaled up to
// raise their shorter side to 736 would otherwise ask for tens of thousands of
// columns (a thin 1500×25 selection became 44160×736).
inline constexpr float kMaxUpscaledSide = 4096.0f;

// The detection input size for an image: shorter side raised to 736 (capped as
// above, never below scale 1), larger images scaled down to max_pixels, both
// sides rounded to multiples of 32, at least 32.
DetSize det_input_size(std::uint32_t width, std::uint32_t height, float max_pixels = kMaxDetPixels);

// The normalised [1, 3, H, W] planes of an image already at the input size,
// or of `rows` of its rows from `first_row` on.
std::vector<float> det_input_tensor(const ocr::image::RgbImage& resized);
std::vector<float> det_input_tensor(const ocr::image::RgbImage& resized, std::uint32_t first_row,
                                    std::uint32_t rows);

// One detection run over rows [first_row, first_row + rows) of the input,
// whose map is kept for rows [keep_from, keep_to): the rows next to a cut see
// kDetBandMargin rows of picture beyond it, as they do in one whole run.
struct DetBand {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::uint32_t keep_from = 0;
  std::uint32_t keep_to = 0;
  bool operator==(const DetBand&) const = default;
};

inline constexpr std::uint32_t kDetBandMargin = 64;

// The bands for an input of the given size (both multiples of 32): one band
// when it holds at most max_band_pixels, else the fewest bands of whole
// 32-row steps whose kept rows hold about that many pixels each.
std::vector<DetBand> det_bands(std::uint32_t width, std::uint32_t height, std::size_t max_band_pixels,
                               std::uint32_t margin = kDetBandMargin);

// Boxes from a probability map of hm rows and wm columns.
std::vector<TextBox> extract_text_boxes(std::span<const float> map, std::uint32_t hm,
                                        std::uint32_t wm, std::uint32_t image_width,
                                        std::uint32_t image_height);

// Checks the detection output's shape; answers {Hm, Wm}.
PipelineResult<std::pair<std::uint32_t, std::uint32_t>> det_map_size(
    std::span<const std::int64_t> dims, std::size_t data_len);

PipelineResult<std::vector<TextBox>> detect_text_boxes(const ocr::image::RgbImage& image,
                                                       const OcrPipeline& pipeline);

}  // namespace tarvio::ocr::onnx
