// SPDX-License-Identifier: MIT
// Windows bitmap files, the uncompressed kinds: 1, 4 and 8 bits through a
// palette; 16, 24 and 32 bits directly or through bit-field masks. Every
// offset and length is checked against the data before it is read.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/image_codec.hpp"

namespace tarvio::core::image_codec {
namespace {

using platform::ErrorCode;
using platform::fail;

// Turns the bytes of an uncompressed bitmap into RGBA pixels with the top row first. decode_bmp
// wraps the input in Bytes, has read_header fill a Header, then checks dimensions, depth, palette
// and pixel extent before it allocates the image and converts row by row. The Channel values set
// while the header is read decide later whether a direct-colour pixel goes through masks or is
// copied byte by byte. The u16 and u32 readers check no bounds themselves, so a call to has must
// cover their offsets first.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  // Compares length with the room left instead of adding at + length, which could wrap around for
  // offsets taken from the file. With size 12, at 10 and length 4, the test is 4 <= 2 and fails.
  bool has(std::size_t at, std::size_t length) const { return at <= size && length <= size - at; }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  }
};

// One channel of a bit-field mask: where it sits and how wide it is.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  static Channel of(std::uint32_t mask) {
    if (mask == 0) return {};
    return {mask, std::countr_zero(mask), std::popcount(mask)};
  }
  // Scales the channel to 0..255 with rounding: a 5-bit value of 16 gives (16 * 255 + 15) / 31 =
  // 132, and 31 gives 255. A channel without a mask has no maximum to divide by, so the caller's
  // absent value is returned first.
  std::uint8_t read(std::uint32_t pixel, std::uint8_t absent) const {
    if (bits == 0) return absent;
    const std::uint32_t value = (pixel & mask) >> shift;
    // Shifting a 32-bit one by 32 is undefined, so a full-width mask gets its maximum as a
    // constant. The 64-bit product below keeps such a value from overflowing when multiplied by
    // 255.
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(value) * 255 + max / 2) / max);
  }
};

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows top-down
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  std::size_t palette_at = 0;
  // Three bytes (blue, green, red) after a 12-byte header, otherwise four, of which decode_bmp
  // uses the first three.
  std::size_t palette_entry = 4;
  std::array<Channel, 4> channels{};  // R, G, B, A
};

// Picks the layout by the size of the info header and returns dimensions, depth and colour count
// as the file states them. Only the header's own extent and the masks are checked here; decode_bmp
// must check the rest before using it.
platform::Result<Header> read_header(const Bytes& in) {
  // 18 bytes cover the 14-byte file header and the 4-byte info size that is read next.
  if (!in.has(0, 18) || in.data[0] != 'B' || in.data[1] != 'M') return fail(ErrorCode::InvalidArgument, "not a BMP file");
  const std::uint32_t info_size = in.u32(14);
  if (!in.has(14, info_size) || (info_size != 12 && info_size < 40)) {
    return fail(ErrorCode::InvalidArgument, "BMP header is damaged");
  }
  Header header;
  if (info_size == 12) {
    header.width = in.u16(18);
    header.height = in.u16(20);
    header.bits = in.u16(24);
    header.palette_entry = 3;
  } else {
    // The cast to a signed 32-bit value comes before widening to 64 bits, so 0xFFFFFFFF becomes
    // -1. Widened directly it would be a huge positive height and the top-down marker would be
    // lost.
    header.width = static_cast<std::int32_t>(in.u32(18));
    header.height = static_cast<std::int32_t>(in.u32(22));
    header.bits = in.u16(28);
    header.compression = in.u32(30);
    header.colours_used = in.u32(46);
  }
  header.palette_at = 14 + info_size;
  if (header.compression == kBitFields || header.compression == kAlphaBitFields) {
    // Masks follow a 40-byte header; larger headers carry them inside.
    const std::size_t masks_at = 54;
    // A header of 56 bytes ends at offset 70, exactly where a fourth mask starting at 66 ends, so
    // from that size on the alpha mask is read too.
    const std::size_t count = header.compression == kAlphaBitFields || info_size >= 56 ? 4 : 3;
    if (!in.has(masks_at, count * 4)) return fail(ErrorCode::InvalidArgument, "BMP bit fields are missing");
    for (std::size_t i = 0; i < count; ++i) header.channels[i] = Channel::of(in.u32(masks_at + i * 4));
    // Masks after a 40-byte header push the palette back, from 54 to 66 with three masks. Larger
    // headers already count them in info_size.
    if (info_size == 40) header.palette_at += count * 4;
  } else if (header.compression != kRgb) {
    return fail(ErrorCode::InvalidArgument, "compressed BMP files are not supported");
  } else if (header.bits == 16) {
    header.channels = {Channel::of(0x7C00), Channel::of(0x03E0), Channel::of(0x001F), {}};
  } else if (header.bits == 32 && info_size >= 108 && in.u32(66) != 0) {
    // A version 4 or 5 header may name an alpha mask for plain 32-bit data.
    header.channels = {Channel::of(0x00FF0000), Channel::of(0x0000FF00), Channel::of(0x000000FF),
                       Channel::of(in.u32(66))};
  }
  return header;
}

// The first byte becomes the lowest: 0x11, 0x22, 0x33 give 0x332211, which is the bit order the
// masks refer to.
std::uint32_t little_pixel(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

platform::Result<RgbaImage> decode_bmp(const std::uint8_t* data, std::size_t size) {
  const Bytes in{data, size};
  auto header = read_header(in);
  if (!header) return std::unexpected(header.error());
  const bool top_down = header->height < 0;
  const std::int64_t width = header->width;
  // Negating in 64 bits also holds for the lowest 32-bit height, whose positive counterpart does
  // not fit in 32 bits.
  const std::int64_t height = top_down ? -header->height : header->height;
  if (width <= 0 || height <= 0) return fail(ErrorCode::InvalidArgument, "BMP has no pixels");
  if (!size_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    return fail(ErrorCode::InvalidArgument, fmt::format("image too large: {}x{}", width, height));
  }
  const int bits = header->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return fail(ErrorCode::InvalidArgument, fmt::format("BMP with {} bits per pixel is not supported", bits));
  }
  const bool paletted = bits <= 8;
  // A count of 0 stands for the full palette, 16 entries at 4 bits. Larger counts are cut to 256
  // on the next line, the most an 8-bit index can reach.
  std::size_t palette_size = paletted ? (header->colours_used ? header->colours_used : 1u << bits) : 0;
  palette_size = std::min<std::size_t>(palette_size, 256);
  if (paletted && !in.has(header->palette_at, palette_size * header->palette_entry)) {
    return fail(ErrorCode::InvalidArgument, "BMP palette is cut short");
  }
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes, and (120 + 31)
  // / 32 * 4 gives 16.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t pixels_at = in.u32(10);
  if (!in.has(pixels_at, stride * static_cast<std::size_t>(height))) {
    return fail(ErrorCode::InvalidArgument, "BMP pixel data is cut short");
  }
  const bool masked = header->channels[0].bits != 0;

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    // Bottom-up files store the last row first, so with height 3 the output row 0 comes from
    // source row 2.
    const std::int64_t source_row = top_down ? y : height - 1 - y;
    const std::uint8_t* row = data + pixels_at + static_cast<std::size_t>(source_row) * stride;
    std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (std::int64_t x = 0; x < width; ++x, out += 4) {
      if (paletted) {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 starts at bit
        // 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index past the stored palette becomes black, since only palette_size entries were
        // checked to lie inside the data.
        if (index >= palette_size) {
          out[0] = out[1] = out[2] = 0;
        } else {
          const std::uint8_t* entry = data + header->palette_at + index * header->palette_entry;
          out[0] = entry[2];
          out[1] = entry[1];
          out[2] = entry[0];
        }
        out[3] = 255;
      } else if (masked) {
        const std::uint32_t pixel = little_pixel(row + x * (bits / 8), bits / 8);
        // When no alpha mask was given, the fourth Channel has zero bits and read returns 255, an
        // opaque pixel.
        for (int c = 0; c < 4; ++c) out[c] = header->channels[c].read(pixel, 255);
      } else {
        const std::uint8_t* at = row + x * (bits / 8);
        out[0] = at[2];
        out[1] = at[1];
        out[2] = at[0];
        out[3] = 255;
      }
    }
  }
  return image;
}

}  // namespace tarvio::core::image_codec
