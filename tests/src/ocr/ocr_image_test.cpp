// SPDX-License-Identifier: MIT
#include "ocr/ocr_image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "test_support/png_fixture.hpp"

namespace tarvio::ocr::image {
namespace {

// Encodes samples with libpng's simplified writer in the given format.
std::vector<std::uint8_t> encode(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                 const void* samples) {
  png_image image;
  // libpng expects the control structure to be cleared before the version and the picture's fields
  // are set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  png_alloc_size_t size = 0;
  // With no buffer, the call only reports the size needed; the second call writes, and the final
  // resize trims the vector to the bytes really written.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, samples, 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, samples, 0, nullptr));
  out.resize(size);
  return out;
}

TEST(DecodePng, AlphaIsDroppedNotBlended) {
  // The first pixel is fully transparent and still keeps its colour; blending would have replaced
  // it with the background.
  const std::uint8_t rgba[] = {200, 100, 50, 0, 10, 20, 30, 128};
  auto image = decode_png(encode(2, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{200, 100, 50, 10, 20, 30}));
}

TEST(DecodePng, GreyAndSixteenBitBecomeEightBitRgb) {
  const std::uint8_t grey[] = {0, 77, 255};
  auto g = decode_png(encode(3, 1, PNG_FORMAT_GRAY, grey));
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->pixels, (std::vector<std::uint8_t>{0, 0, 0, 77, 77, 77, 255, 255, 255}));

  // 0x8080 has to come out as 0x80, a plain reduction to 8 bits. Converting the linear samples to
  // sRGB would give about 0xBC.
  const std::uint16_t wide[] = {0x8080, 0xFFFF, 0x0000};
  auto w = decode_png(encode(1, 1, PNG_FORMAT_LINEAR_RGB, wide));
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->pixels, (std::vector<std::uint8_t>{0x80, 0xFF, 0x00}));
}

// A tiny file that declares a huge picture is an error value, never an
// allocation that throws out of the recognition thread.
TEST(DecodePng, HugeDeclaredSizesAreErrors) {
  // Even the smallest of these needs 8192·8192·3 bytes as RGB, which is 192 MiB.
  for (auto [w, h] : {std::pair{20000u, 20000u}, {16384u, 16384u}, {8192u, 8192u}}) {
    auto bytes = test_png::build(w, h, 8, 2, {0, 0});
    bytes.resize(90 * 1024, 0);  // a 90 KB file
    auto image = decode_png(bytes);
    ASSERT_FALSE(image) << w << "x" << h;
    EXPECT_FALSE(image.error().empty());
  }
}

TEST(DecodePng, BrokenInputAnswersTheDecoderText) {
  // Three bytes are fewer than the eight of a PNG signature.
  auto not_png = decode_png(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(not_png);
  EXPECT_EQ(not_png.error(), "not a PNG file (bad signature)");
  const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  auto bytes = encode(2, 1, PNG_FORMAT_RGB, rgb);
  // The end chunk takes 12 bytes and the data chunk's checksum 4, so removing 20 also cuts the
  // last 4 bytes of compressed data.
  bytes.resize(bytes.size() - 20);  // cut inside the image data
  auto cut = decode_png(bytes);
  ASSERT_FALSE(cut);
  EXPECT_FALSE(cut.error().empty());
}

}  // namespace
}  // namespace tarvio::ocr::image
