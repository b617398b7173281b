// SPDX-License-Identifier: MIT
#include "ocr/ocr_image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace tarvio::ocr::image {
namespace {

// Reading state shared with libpng's callbacks. Everything with a destructor
// is built before the setjmp point, so a longjmp skips no destructor.
struct PngReader {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (reader->bytes.size() - reader->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<PngReader*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Every colour type and depth to 8-bit RGB: palettes and grey expanded, 16-bit
// scaled, alpha stripped (dropped, not composed), gamma chunks ignored.
void set_rgb8_transforms(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

}  // namespace

std::expected<RgbImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return std::unexpected(std::string("not a PNG file (bad signature)"));
  }
  PngReader reader{bytes, 0, {}};
  RgbImage out;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(std::string("out of memory"));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(reader.error.empty() ? std::string("invalid PNG") : reader.error);
  }
  png_set_read_fn(png, &reader, read_bytes);
  png_read_info(png, info);
  set_rgb8_transforms(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(out.width) * 3) {
    png_error(png, "unexpected row layout after conversion to RGB");
  }
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  rows.resize(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y)
    rows[y] = &out.pixels[std::size_t(y) * out.width * 3];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

namespace {

// The contributions of source samples to one output sample.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float sratio = std::max(ratio, 1.0f);
  const float support = sratio;  // the triangle's own support is 1
  std::vector<Taps> taps(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto in_max = static_cast<std::int64_t>(in);
    std::int64_t left = static_cast<std::int64_t>(std::floor(centre - support));
    left = std::clamp<std::int64_t>(left, 0, in_max - 1);
    std::int64_t right = static_cast<std::int64_t>(std::ceil(centre + support));
    right = std::clamp<std::int64_t>(right, left + 1, in_max);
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
    if (sum > 0) {
      for (float& w : t.weights) w /= sum;
    }
  }
  return taps;
}

std::uint8_t to_u8(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  // Vertical pass into floats (image width × new height).
  const auto vtaps = triangle_taps(image.height, height);
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  std::vector<float> mid(row * height, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* dst = &mid[y * row];
    const Taps& t = vtaps[y];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const std::uint8_t* src = &image.pixels[(t.first + k) * row];
      for (std::size_t i = 0; i < row; ++i) dst[i] += w * src[i];
    }
  }
  // Horizontal pass, rounded to 8 bits.
  const auto htaps = triangle_taps(image.width, width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = &mid[y * row];
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& t = htaps[x];
      float acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &src[(t.first + k) * 3];
        acc[0] += t.weights[k] * p[0];
        acc[1] += t.weights[k] * p[1];
        acc[2] += t.weights[k] * p[2];
      }
      dst[x * 3] = to_u8(acc[0]);
      dst[x * 3 + 1] = to_u8(acc[1]);
      dst[x * 3 + 2] = to_u8(acc[2]);
    }
  }
  return out;
}

}  // namespace tarvio::ocr::image
