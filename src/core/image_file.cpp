// SPDX-License-Identifier: MIT
#include "core/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <jpeglib.h>

#include "core/jpeg_error.hpp"

namespace tarvio::core::image_file {
namespace {

using platform::ErrorCode;
using platform::fail;

// Loads picture files and decodes them to RGBA. read_image_file chooses the format by the file
// name, read_regular_file fetches the bytes, and decode_image passes them to the PNG, JPEG or BMP
// decoder. The BMP decoder first fills a BmpLayout, checks it against the data and only then
// converts rows, since read_bmp_row does no checks of its own. JPEG and BMP dimensions go through
// check_size before the pixels are allocated.
platform::Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(ErrorCode::InvalidArgument, "image has no pixels");
  if (!core::image_codec::size_allowed(width, height)) {
    return fail(ErrorCode::InvalidArgument, fmt::format("image too large: {}x{}", width, height));
  }
  return {};
}

// ---- JPEG -------------------------------------------------------------------

using jpeg::JpegError;

// Replaces libjpeg's handler for warnings and trace messages, so data damage the library can
// recover from still yields a picture and prints nothing.
void jpeg_warning_ignored(j_common_ptr, int) {}

// ---- BMP --------------------------------------------------------------------

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  // Written as a subtraction so that a large offset or count from the file cannot wrap the sum; at
  // must be tested first, or size - at itself would wrap.
  bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
  std::uint32_t u16(std::size_t at) const { return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8; }
  // u16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot overflow a
  // signed int.
  std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
};

// A colour mask prepared for extraction: shift moves its lowest set bit to position 0 and max is
// the mask after that move. For 0x03e0 this gives shift 5 and max 31.
struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Mask(std::uint32_t m = 0) : mask(m) {
    // A zero mask has no set bit, so the loop below would never find one; shift and max stay 0 and
    // apply answers with its absent value.
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  std::uint8_t apply(std::uint32_t pixel, std::uint8_t absent) const {
    if (mask == 0) return absent;
    const std::uint64_t value = (pixel & mask) >> shift;
    // Adding half of max rounds to the nearest value. With mask 0x07e0, max is 63 and a value of
    // 32 gives (8160 + 31) / 63 = 130.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }
};

// The header reduced to what the row reader needs; all positions count from the start of the file.
// An alpha mask left at zero means that the pixels are opaque.
struct BmpLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows top-down
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::size_t pixels_at = 0;
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;
  std::uint32_t palette_count = 0;
  Mask red, green, blue, alpha;
};

// Fills the layout from one of two header families, 12 bytes or at least 40, and settles masks and
// palette. Width, height, depth and pixel position are passed on unchecked, for decode_bmp to
// judge.
platform::Result<BmpLayout> read_bmp_layout(const Bytes& in) {
  // 26 bytes are the 14-byte file header and the smallest info header, so the 12-byte branch needs
  // no further length check.
  if (!in.has(0, 26) || in.data[0] != 'B' || in.data[1] != 'M') return fail(ErrorCode::InvalidArgument, "not a BMP file");
  BmpLayout layout;
  layout.pixels_at = in.u32(10);
  const std::uint32_t header = in.u32(14);
  if (header == 12) {
    layout.width = in.u16(18);
    layout.height = in.u16(20);
    layout.bits = in.u16(24);
    layout.palette_entry = 3;
  } else if (header >= 40 && in.has(14, header)) {
    layout.width = static_cast<std::int32_t>(in.u32(18));
    // Passes through a signed 32-bit type so that a negative height, the sign of top-down rows,
    // survives the widening.
    layout.height = static_cast<std::int32_t>(in.u32(22));
    layout.bits = in.u16(28);
    layout.compression = in.u32(30);
    layout.palette_count = in.u32(46);
  } else {
    return fail(ErrorCode::InvalidArgument, "unsupported BMP header");
  }
  layout.palette_at = 14 + header;
  if (layout.compression == 3 || layout.compression == 6) {
    // Bit fields follow a 40-byte header; later headers hold them at the
    // same place, inside.
    const std::size_t at = 14 + 40;
    // From 56 bytes on, the header itself has room for a fourth mask: 14 + 56 = 70 is where the
    // mask at offset 66 ends.
    const std::size_t count = layout.compression == 6 || header >= 56 ? 4 : 3;
    if (!in.has(at, count * 4)) return fail(ErrorCode::InvalidArgument, "truncated BMP masks");
    layout.red = Mask(in.u32(at));
    layout.green = Mask(in.u32(at + 4));
    layout.blue = Mask(in.u32(at + 8));
    if (count == 4) layout.alpha = Mask(in.u32(at + 12));
    // Only with a 40-byte header do the masks lie between header and palette; three of them move
    // the palette from 54 to 66.
    if (header == 40) layout.palette_at += count * 4;
  } else if (layout.compression != 0) {
    return fail(ErrorCode::InvalidArgument, "compressed BMPs are not supported");
  } else if (layout.bits == 16) {
    layout.red = Mask(0x7c00);
    layout.green = Mask(0x03e0);
    layout.blue = Mask(0x001f);
  } else if (layout.bits == 32) {
    layout.red = Mask(0x00ff0000);
    layout.green = Mask(0x0000ff00);
    layout.blue = Mask(0x000000ff);
  }
  if (layout.bits <= 8) {
    // Many writers leave the count at 0 and store only the colours they use:
    // take what lies between the header and the pixels; others are black.
    if (layout.palette_count == 0 || layout.palette_count > (1u << layout.bits)) layout.palette_count = 1u << layout.bits;
    // With 4-byte entries, a palette at 54 and pixels at 118, there is room for 64 / 4 = 16
    // colours, so an 8-bit file keeps 16 entries and higher indexes turn black. A pixel position
    // at or before the palette leaves no entries instead of wrapping the subtraction.
    const std::size_t room = layout.pixels_at > layout.palette_at ? (layout.pixels_at - layout.palette_at) / layout.palette_entry : 0;
    layout.palette_count = static_cast<std::uint32_t>(std::min<std::size_t>(layout.palette_count, room));
  }
  return layout;
}

// Converts one stored row into width * 4 bytes at out. The caller must already have checked the
// row, the palette and the depth against the data.
void read_bmp_row(const Bytes& in, const BmpLayout& layout, std::size_t row_at, std::uint8_t* out) {
  const auto width = static_cast<std::size_t>(layout.width);
  for (std::size_t x = 0; x < width; ++x, out += 4) {
    if (layout.bits <= 8) {
      const std::size_t bit = x * layout.bits;
      const std::uint32_t byte = in.data[row_at + bit / 8];
      // Pixels fill a byte from its highest bit down. At 1 bit, x = 10 lies in byte 1 and is
      // shifted right by 8 - 1 - 2 = 5.
      const std::uint32_t index = (byte >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
      if (index >= layout.palette_count) {
        out[0] = out[1] = out[2] = 0;
      } else {
        const std::size_t entry = layout.palette_at + index * layout.palette_entry;
        out[0] = in.data[entry + 2];
        out[1] = in.data[entry + 1];
        out[2] = in.data[entry];
      }
      out[3] = 255;
    } else if (layout.bits == 24) {
      const std::size_t at = row_at + x * 3;
      out[0] = in.data[at + 2];
      out[1] = in.data[at + 1];
      out[2] = in.data[at];
      out[3] = 255;
    } else {
      // Only 16 and 32 bits get this far, because decode_bmp has refused the other depths.
      const std::uint32_t pixel = layout.bits == 16 ? in.u16(row_at + x * 2) : in.u32(row_at + x * 4);
      out[0] = layout.red.apply(pixel, 0);
      out[1] = layout.green.apply(pixel, 0);
      out[2] = layout.blue.apply(pixel, 0);
      out[3] = layout.alpha.apply(pixel, 255);
    }
  }
}

// Compares without regard to case by lowering only the characters of the path, so extension must
// be given in lower case and without its dot.
bool ends_with_extension(std::string_view path, std::string_view extension) {
  const auto slash = path.find_last_of('/');
  // Only the part after the last slash counts, so a dot in a directory name is not taken for an
  // extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // Equal lengths are required first, because std::equal takes its length from extension alone and
  // would read past the end of a shorter name.
  if (dot == std::string_view::npos || name.size() - dot - 1 != extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), name.begin() + static_cast<std::ptrdiff_t>(dot + 1),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

// Judges by the name alone, without opening the file; a name with no known extension gives an
// empty optional.
std::optional<ImageFormat> format_from_extension(std::string_view path) {
  if (ends_with_extension(path, "png")) return ImageFormat::Png;
  if (ends_with_extension(path, "jpg") || ends_with_extension(path, "jpeg")) return ImageFormat::Jpeg;
  if (ends_with_extension(path, "bmp")) return ImageFormat::Bmp;
  return std::nullopt;
}

// Recognises a format by its leading bytes. Each size test comes before the bytes it covers, so
// short or empty data ends in an empty optional.
std::optional<ImageFormat> sniff_format(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= kPng.size() && std::equal(kPng.begin(), kPng.end(), data)) return ImageFormat::Png;
  if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return ImageFormat::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFormat::Bmp;
  return std::nullopt;
}

// Decodes through libjpeg with the error handler installed before the decompressor is created. A
// fatal error comes back to the setjmp point, which frees the decompressor and returns the stored
// message.
platform::Result<RgbaImage> decode_jpeg(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return fail(ErrorCode::InvalidArgument, "not a JPEG file");
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg::error_exit;
  err.base.emit_message = jpeg_warning_ignored;
  // Declared before setjmp, so that a jump back does not skip its destructor.
  RgbaImage image;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return fail(ErrorCode::InvalidArgument, err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // The dimensions are known once the header is read; checking them here refuses an oversized
  // picture before the decompressor and the pixel buffer take their memory.
  if (auto allowed = check_size(cinfo.image_width, cinfo.image_height); !allowed) {
    jpeg_destroy_decompress(&cinfo);
    return std::unexpected(allowed.error());
  }
  // jpeg_read_header sets a default output colour space, so this has to come after it and before
  // decompression starts. The library fills the alpha byte with 255.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.rgba.data() + std::size_t{cinfo.output_scanline} * image.width * 4;
    // Each call advances output_scanline, which both ends the loop and picks the next destination
    // row.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

platform::Result<RgbaImage> decode_bmp(const std::uint8_t* data, std::size_t size) {
  const Bytes in{data, size};
  auto layout = read_bmp_layout(in);
  if (!layout) return std::unexpected(layout.error());
  const auto& l = *layout;
  // The height is negated in 64 bits, where the lowest 32-bit value also has a positive
  // counterpart.
  const std::uint64_t height = static_cast<std::uint64_t>(l.height < 0 ? -l.height : l.height);
  // Must come before the cast to unsigned below, where a negative width would turn into a huge
  // one.
  if (l.width <= 0) return fail(ErrorCode::InvalidArgument, "BMP width is not positive");
  if (auto allowed = check_size(static_cast<std::uint64_t>(l.width), height); !allowed) return std::unexpected(allowed.error());
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) {
    return fail(ErrorCode::InvalidArgument, fmt::format("unsupported BMP depth {}", l.bits));
  }
  // Rounds each row up to whole 32-bit units: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8
  // bytes.
  const std::size_t stride = (static_cast<std::size_t>(l.width) * l.bits + 31) / 32 * 4;
  if (!in.has(l.pixels_at, stride * height)) return fail(ErrorCode::InvalidArgument, "truncated BMP pixels");
  if (l.bits <= 8 && !in.has(l.palette_at, std::size_t{l.palette_count} * l.palette_entry)) {
    return fail(ErrorCode::InvalidArgument, "truncated BMP palette");
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(l.width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    // A positive height means that the bottom row is stored first, so output row 0 is taken from
    // the last stored row.
    const std::size_t source_row = l.height < 0 ? y : height - 1 - y;
    read_bmp_row(in, l, l.pixels_at + source_row * stride, image.rgba.data() + y * image.width * 4);
  }
  return image;
}

platform::Result<RgbaImage> decode_image(const std::uint8_t* data, std::size_t size, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return core::image_codec::decode_png(data, size);
    case ImageFormat::Jpeg: return decode_jpeg(data, size);
    case ImageFormat::Bmp: return decode_bmp(data, size);
  }
  // Reached only when format holds a value that matches none of the cases.
  return fail(ErrorCode::InvalidArgument, "unknown image format");
}

// Reads at most the size found when the file was opened, and refuses anything but a regular file
// or one above max_bytes before allocating.
platform::Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  // Non-blocking open: a pipe named like an image must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ErrorCode::NotFound, fmt::format("{}: {}", path.string(), std::strerror(errno)));
  struct stat info {};
  std::vector<std::uint8_t> bytes;
  // The argument is built before the body runs, so a message made from errno is finished before
  // close can change errno.
  auto close_with = [fd](auto result) {
    ::close(fd);
    return result;
  };
  // Asks the open descriptor and not the path, so the checks hold for the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return close_with(fail(ErrorCode::InvalidArgument, fmt::format("{}: not a regular file", path.string())));
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return close_with(fail(ErrorCode::InvalidArgument, fmt::format("{}: file too large", path.string())));
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  // read may deliver less than asked for, so the loop continues at filled; an interrupted call is
  // simply repeated.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return close_with(fail(ErrorCode::Failed, fmt::format("{}: {}", path.string(), std::strerror(errno))));
    // The file became shorter after fstat. The resize below then cuts the vector to the bytes that
    // really arrived.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  ::close(fd);
  return bytes;
}

// The extension decides the decoder and the content is not consulted: a PNG named .jpg goes to the
// JPEG decoder and fails there. An unknown extension is refused before the file is opened.
platform::Result<RgbaImage> read_image_file(const std::filesystem::path& path) {
  auto format = format_from_extension(path.string());
  if (!format) return fail(ErrorCode::InvalidArgument, fmt::format("{}: not an image file name", path.string()));
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image(bytes->data(), bytes->size(), *format);
}

}  // namespace tarvio::core::image_file
