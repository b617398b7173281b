// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// The pixel work of the OCR pipeline: PNG decoding to 8-bit RGB and the
// triangle-filter resize used by detection and recognition. Any thread.
namespace tarvio::ocr::image {

// Tightly packed 8-bit RGB, row by row.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// Decodes PNG bytes of any colour type and depth into 8-bit RGB; an alpha
// channel is dropped, not blended, and 16-bit samples are scaled. The error is
// the decoder's text.
std::expected<RgbImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

// Separable triangle (bilinear) resize: vertical pass first, then horizontal;
// the support widens by the ratio when shrinking, weights are normalised per
// output pixel, intermediates are floats and results round to 8 bits.
RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace tarvio::ocr::image
