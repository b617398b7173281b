// SPDX-License-Identifier: MIT
#include "ocr/ocr_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/image_codec.hpp"

namespace tarvio::ocr::image {

// Turns PNG bytes into packed 8-bit RGB and resamples such images with a separable triangle
// filter. Decoding compares the eight signature bytes first, so other input gets a fixed error
// text before the codec sees it, then copies three of every four RGBA bytes. Resizing works out
// source ranges and weights per output sample for both axes, then blends source rows into one
// float row and that row's pixels into the output. The functions share no mutable state, and each
// result is a new image returned by value.
std::expected<RgbImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, kSignature)) {
    return std::unexpected(std::string("not a PNG file (bad signature)"));
  }
  auto rgba = core::image_codec::decode_png(bytes.data(), bytes.size(), core::image_codec::Sixteen::Scale);
  if (!rgba) return std::unexpected(rgba.error().message);
  RgbImage out;
  out.width = rgba->width;
  out.height = rgba->height;
  // Recognition runs on its own thread: memory running out is an answer.
  try {
    out.pixels.resize(std::size_t{out.width} * out.height * 3);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  // The alpha channel is dropped, not composed.
  for (std::size_t from = 0, to = 0; to < out.pixels.size(); from += 4, to += 3) {
    out.pixels[to] = rgba->rgba[from];
    out.pixels[to + 1] = rgba->rgba[from + 1];
    out.pixels[to + 2] = rgba->rgba[from + 2];
  }
  return out;
}

namespace {

// The contributions of source samples to one output sample.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Both sizes must be above zero. Shrinking 4 samples to 2 gives ratio 2; for o = 0 the centre is
// 1, samples 0 to 2 are taken, and their raw weights 0.75, 0.75 and 0.25 are divided by 1.75.
std::vector<Taps> triangle_taps(std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  // Enlarging keeps a reach of one source sample to each side, which is linear interpolation.
  // Shrinking widens the reach, so samples between the output centres still contribute.
  const float sratio = std::max(ratio, 1.0f);
  const float support = sratio;  // the triangle's own support is 1
  std::vector<Taps> taps(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto in_max = static_cast<std::int64_t>(in);
    std::int64_t left = static_cast<std::int64_t>(std::floor(centre - support));
    left = std::clamp<std::int64_t>(left, 0, in_max - 1);
    std::int64_t right = static_cast<std::int64_t>(std::ceil(centre + support));
    // left is at most in - 1, so this bound holds at least one sample and never passes the edge.
    right = std::clamp<std::int64_t>(right, left + 1, in_max);
    // Sample i has its middle at i + 0.5; taking the half off here lets the loop compare with i
    // directly.
    const float c = centre - 0.5f;
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const float x = std::abs((static_cast<float>(i) - c) / sratio);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    // Dividing by the sum keeps a flat area at its value, also at borders where clamping cuts the
    // triangle.
    if (sum > 0) {
      for (float& w : t.weights) w /= sum;
    }
  }
  return taps;
}

std::uint8_t to_u8(float v) {
  // The clamp must come before the cast, because converting an out-of-range float to an 8-bit
  // integer is undefined.
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
  // Leaves before triangle_taps would divide by zero or clamp against an empty range; any output
  // pixels are black.
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  // Row by row: the vertical pass into one float row, then the horizontal
  // pass rounded to 8 bits (a whole float image was 66 MB at 4K).
  const auto vtaps = triangle_taps(image.height, height);
  const auto htaps = triangle_taps(image.width, width);
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  std::vector<float> mid(row);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The row buffer is reused and the loop below only adds, so the previous row has to be
    // cleared.
    std::fill(mid.begin(), mid.end(), 0.0f);
    const Taps& t = vtaps[y];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const std::uint8_t* src = &image.pixels[(t.first + k) * row];
      for (std::size_t i = 0; i < row; ++i) mid[i] += w * src[i];
    }
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& h = htaps[x];
      float acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < h.weights.size(); ++k) {
        const float* p = &mid[(h.first + k) * 3];
        acc[0] += h.weights[k] * p[0];
        acc[1] += h.weights[k] * p[1];
        acc[2] += h.weights[k] * p[2];
      }
      dst[x * 3] = to_u8(acc[0]);
      dst[x * 3 + 1] = to_u8(acc[1]);
      dst[x * 3 + 2] = to_u8(acc[2]);
    }
  }
  return out;
}

}  // namespace tarvio::ocr::image
