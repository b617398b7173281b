// SPDX-License-Identifier: MIT
#include "core/image_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "test_support/temp_dir.hpp"

namespace tarvio::core::image_file {
namespace {

// Appends the low bytes of v, least significant first, which is the byte order of BMP header
// fields: le(out, 54, 4) adds 54, 0, 0, 0. The count must stay between 0 and 4, since a shift by
// 32 or more is undefined for a 32-bit value.
void le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BMP with a 40-byte header: rows as given (already padded), bottom-up
// unless the height is negative.
std::vector<std::uint8_t> bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                              const std::vector<std::uint8_t>& extra, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out = {'B', 'M'};
  // The pixels start after the 14-byte file header, the 40-byte info header and whatever extra
  // holds, a palette or channel masks. Sixteen bytes of masks give 14 + 40 + 16 = 70.
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(extra.size());
  le(out, offset + static_cast<std::uint32_t>(pixels.size()), 4);
  le(out, 0, 4);
  le(out, offset, 4);
  le(out, 40, 4);
  le(out, static_cast<std::uint32_t>(width), 4);
  // The cast keeps the bit pattern of a negative height: -2 is written as fe ff ff ff, which reads
  // back as -2 and marks the rows as top-down.
  le(out, static_cast<std::uint32_t>(height), 4);
  le(out, 1, 2);
  le(out, bits, 2);
  le(out, compression, 4);
  le(out, static_cast<std::uint32_t>(pixels.size()), 4);
  le(out, 2835, 4);
  le(out, 2835, 4);
  // A zero colour count means the full palette for the depth, yet the 8-bit case supplies just two
  // entries. Its pixels use indexes 0 and 1 only.
  le(out, 0, 4);
  le(out, 0, 4);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Copies the four channel bytes of one pixel. In an image 2 wide, (1, 1) starts at (1 * 2 + 1) * 4
// = 12. There is no bounds check, so x and y must lie inside the image.
std::vector<std::uint8_t> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba.begin() + static_cast<std::ptrdiff_t>(at), image.rgba.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

using Px = std::vector<std::uint8_t>;

TEST(ImageFile, BmpDepthsAndRowOrders) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    // Expected colours are in R, G, B, A order while the files store B, G, R, so the stored bytes
    // 1, 2, 3 become 3, 2, 1. Alpha is 255 unless the file has an alpha mask. Opposite corners are
    // compared so that a wrong row order shows up.
    Px top_left, bottom_right;
  };
  // 2 × 2, rows padded to 4 bytes.
  const std::vector<Case> cases = {
      {"24 bits bottom-up",
       bmp(2, 2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, /* top row */ 255, 0, 0, 9, 9, 9, 0, 0}),
       {0, 0, 255, 255}, {0, 255, 0, 255}},
      {"32 bits top-down", bmp(2, -2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
       {3, 2, 1, 255}, {12, 11, 10, 255}},
      {"8-bit palette",
       bmp(2, 2, 8, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0, 1, 0, 0, /* top */ 1, 0, 0, 0}),
       {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"1-bit palette", bmp(2, 2, 1, 0, {0, 0, 255, 0, 0, 255, 0, 0}, {0x40, 0, 0, 0, /* top */ 0x80, 0, 0, 0}),
       {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"16 bits 5-5-5", bmp(2, -2, 16, 0, {}, {0x00, 0x7c, 0x1f, 0x00, 0xe0, 0x03, 0xff, 0x7f}),
       {255, 0, 0, 255}, {255, 255, 255, 255}},
      {"32-bit bit fields with alpha",
       bmp(2, -2, 32, 6, {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0xff},
           {1, 2, 3, 0x80, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0xff}),
       {3, 2, 1, 0x80}, {12, 11, 10, 0xff}},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.file.data(), c.file.size(), ImageFormat::Bmp);
    ASSERT_TRUE(image) << c.what << ": " << image.error().message;
    EXPECT_EQ(image->width, 2u) << c.what;
    EXPECT_EQ(pixel(*image, 0, 0), c.top_left) << c.what;
    EXPECT_EQ(pixel(*image, 1, 1), c.bottom_right) << c.what;
  }
}

TEST(ImageFile, BrokenOrOversizedFilesAreRefusedBeforeAllocating) {
  // Two padded rows of 24-bit pixels need 16 bytes, and only 3 are there.
  auto truncated = bmp(2, 2, 24, 0, {}, {1, 2, 3});
  EXPECT_FALSE(decode_bmp(truncated.data(), truncated.size()));
  // Compression 1 is run-length coding. Eight bytes would fill two padded rows of plain 8-bit
  // pixels, so the length is not what is wrong here.
  auto rle = bmp(2, 2, 8, 1, {}, std::vector<std::uint8_t>(8, 0));
  EXPECT_FALSE(decode_bmp(rle.data(), rle.size()));
  // The pixels would take 30 GB and the file holds none of them. Checking the message shows that
  // the size limit answered, not the check for missing data.
  auto enormous = bmp(100000, 100000, 24, 0, {}, {});
  auto refused = decode_bmp(enormous.data(), enormous.size());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("too large"), std::string::npos);

  RgbaImage small{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 128)};
  auto jpeg = *core::image_codec::encode_jpeg(small, 90);
  auto back = decode_jpeg(jpeg.data(), jpeg.size());
  ASSERT_TRUE(back);
  // JPEG is lossy, so the grey may come back a few steps off.
  EXPECT_NEAR(pixel(*back, 3, 3)[0], 128, 3);
  // The frame header claims 60000 × 60000: refused from the header alone.
  const std::uint8_t frame_marker[] = {0xff, 0xc0};
  // Finds the baseline frame header. After the two marker bytes come a two-byte length and one
  // precision byte, so the height is at offset 5 and the width at offset 7, both high byte first:
  // 0xea60 is 60000.
  auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(frame_marker), std::end(frame_marker));
  ASSERT_NE(sof, jpeg.end());
  for (int i : {5, 7}) {
    sof[i] = 0xea;
    sof[i + 1] = 0x60;
  }
  auto huge = decode_jpeg(jpeg.data(), jpeg.size());
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("too large"), std::string::npos);
}

TEST(ImageFile, FormatsByNameAndByContent) {
  EXPECT_EQ(format_from_extension("/a/b.PNG"), ImageFormat::Png);
  EXPECT_EQ(format_from_extension("x.Jpeg"), ImageFormat::Jpeg);
  EXPECT_EQ(format_from_extension("x.bmp"), ImageFormat::Bmp);
  // A dot in a folder name does not count as an extension, and neither does a bare name without a
  // dot.
  EXPECT_FALSE(format_from_extension("/a.png/b"));
  EXPECT_FALSE(format_from_extension("png"));
  EXPECT_FALSE(format_from_extension("x.webp"));
  const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xe0};
  EXPECT_EQ(sniff_format(jpeg, sizeof jpeg), ImageFormat::Jpeg);
  const std::uint8_t html[] = {'<', 'h', 't', 'm'};
  EXPECT_FALSE(sniff_format(html, sizeof html));
}

TEST(ImageFile, OnlyRegularFilesWithinTheLimitAreRead) {
  test_support::TempDir dir;
  test_support::write_file(dir / "a.bin", "12345");
  EXPECT_EQ(read_regular_file(dir / "a.bin")->size(), 5u);
  // The limit is one byte below the size of the file, which is then refused rather than cut short.
  EXPECT_FALSE(read_regular_file(dir / "a.bin", 4));
  EXPECT_FALSE(read_regular_file(dir.path()));
  EXPECT_FALSE(read_regular_file(dir / "missing"));
  // A pipe named like a picture must not block the reader.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a reader
  // that did so would hang the test instead of failing it.
  EXPECT_FALSE(read_regular_file(dir / "pipe.png"));
  EXPECT_FALSE(read_image_file(dir / "pipe.png"));
}

}  // namespace
}  // namespace tarvio::core::image_file
