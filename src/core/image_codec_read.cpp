// SPDX-License-Identifier: MIT
// PNG decoding (libpng), JPEG encoding (libjpeg-turbo) and Base64 (OpenSSL).
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "core/image_codec.hpp"
#include "core/jpeg_error.hpp"

namespace tarvio::core::image_codec {
namespace {

using platform::ErrorCode;
using platform::fail;

// Decodes PNG data from memory to 8-bit RGBA and encodes RGBA to JPEG in memory. decode_png tests
// the signature and the declared size before it starts libpng, which then pulls its input through
// png_read_memory from a PngReadState that also receives the error text. Both decode_png and
// encode_jpeg set a setjmp point where a fatal library error lands; there the library objects are
// released and the stored message is returned. That point must be set before the first library
// call that can jump to it.
struct PngReadState {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  char message[256] = "PNG decoder failed";
};

// libpng requires that its error handler does not return, hence the jump at the end. The message
// is stored first, cut to 255 characters and terminated by snprintf, so decode_png can report it
// after the jump.
void png_error_to_state(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "PNG decoder failed");
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  // at never exceeds size, so the subtraction cannot wrap. With size 100 and at 90, a request for
  // 20 bytes exceeds the 10 left; png_error does not return, so the copy is not reached.
  if (length > state->size - state->at) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, state->data + state->at, length);
  state->at += length;
}

}  // namespace

namespace {

// What the header declares, read before libpng sees the file, so that a
// hostile header is refused with our own text whatever libpng's limits are.
platform::Result<void> check_declared_size(const std::uint8_t* data, std::size_t size) {
  // 33 bytes are the 8-byte signature and the whole 25-byte IHDR chunk, which covers all fixed
  // offsets read below.
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return {};  // libpng names the fault
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
           std::uint32_t(data[at + 3]);
  };
  const std::uint32_t w = be32(16), h = be32(20);
  if (!picture_size_allowed(w, h)) return fail(ErrorCode::InvalidArgument, fmt::format("image too large: {}x{}", w, h));
  // Deflate packs at most 1032 bytes into one, so a file shorter than its
  // filtered rows divided by that cannot hold the picture it declares: it is
  // refused before its pixels are allocated.
  static constexpr std::uint64_t kMostDeflateRatio = 1032;
  const unsigned depth = data[24];
  unsigned channels = 0;
  switch (data[25]) {
    case 0: case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 2: channels = 3; break;
    case 6: channels = 4; break;
    default: return {};  // libpng names the fault
  }
  // Bits are rounded up to whole bytes and one filter byte is added per row: 10 grey pixels at 1
  // bit take 2 + 1 = 3 bytes.
  const std::uint64_t row_bytes = (std::uint64_t{w} * channels * depth + 7) / 8 + 1;
  // For 1000x1000 RGBA at 8 bits the rows take 4001 * 1000 bytes, and divided by 1032 that is
  // 3876; a file with fewer bytes is refused.
  if (row_bytes * h / kMostDeflateRatio > size)
    return fail(ErrorCode::InvalidArgument, fmt::format("PNG data too short for {}x{}", w, h));
  return {};
}

}  // namespace

platform::Result<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size, Sixteen sixteen) {
  PngReadState state{data, size};
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return fail(ErrorCode::InvalidArgument, "not a PNG file");
  if (auto declared = check_declared_size(data, size); !declared) return std::unexpected(declared.error());
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_error_to_state,
                                           png_warning_ignored);
  if (!png) return fail(ErrorCode::Failed, "PNG decoder failed to start");
  png_infop info = png_create_info_struct(png);
  // image and rows are declared before setjmp because a jump that skips a non-trivial destructor
  // is undefined. Declared here, they are still in scope at the jump target and are released on
  // return.
  RgbaImage image;
  std::vector<png_bytep> rows;
  // Holds a failure found by this function itself, so that it runs through the same
  // png_destroy_read_struct as a success instead of returning early and leaking the reader.
  const char* refusal = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(ErrorCode::InvalidArgument, state.message);
  }
  // Raised only after setjmp, so that a failed info allocation uses the common cleanup path.
  if (!info) png_error(png, "PNG decoder out of memory");
  png_set_read_fn(png, &state, png_read_memory);
  // Lifts libpng's own width and height limits to the largest PNG allows, which leaves the
  // decision to picture_size_allowed.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (!picture_size_allowed(width, height)) {
    refusal = "image too large";
  } else {
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    // Strip drops the low byte of a 16-bit sample, scale rounds to the nearest value: 0x12FF
    // becomes 0x12 when stripped and 0x13 when scaled.
    if (sixteen == Sixteen::Strip) {
      png_set_strip_16(png);
    } else {
      png_set_scale_16(png);
    }
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // All transformations must be requested before this call, which fixes the row layout that
    // png_get_rowbytes reports.
    png_read_update_info(png, info);
    // Each row gets exactly width * 4 bytes in image.rgba, so a longer row would be written past
    // its place.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected PNG row layout");
    // Decoders run on worker threads: a picture that does not fit in memory
    // is a failed decode, not an exception that ends the thread.
    try {
      image.rgba.resize(std::size_t{width} * height * 4);
      rows.resize(height);
    } catch (const std::bad_alloc&) {
      refusal = "out of memory";
    }
    if (refusal == nullptr) {
      image.width = width;
      image.height = height;
      // The row pointers lead into image.rgba, which must not be resized until libpng has finished
      // reading.
      for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
      png_read_image(png, rows.data());
      // Reads on to the end chunk, so a file cut off after its pixel data still fails.
      png_read_end(png, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (refusal != nullptr)
    return fail(ErrorCode::InvalidArgument, fmt::format("{}: {}x{}", refusal, width, height));
  return image;
}

// ---- JPEG ----------------------------------------------------------------

using jpeg::JpegError;

// Compresses the picture row by row into a buffer that libjpeg grows, then copies it into a
// vector. image.rgba must hold width * height * 4 bytes; that is a precondition and is not tested
// here.
platform::Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, int quality) {
  if (image.width == 0 || image.height == 0) return fail(ErrorCode::InvalidArgument, "JPEG needs at least one pixel");
  if (image.width > 65500 || image.height > 65500) return fail(ErrorCode::InvalidArgument, "image too large for JPEG");
  jpeg_compress_struct cinfo{};
  JpegError err{};
  unsigned char* buffer = nullptr;
  unsigned long buffer_size = 0;
  // The error handler must be in place before jpeg_create_compress, which can already report an
  // error.
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg::error_exit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return fail(ErrorCode::Failed, err.message);
  }
  jpeg_create_compress(&cinfo);
  // Starting from a null buffer, the library allocates with malloc and leaves ownership here,
  // hence std::free on both ways out.
  jpeg_mem_dest(&cinfo, &buffer, &buffer_size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  // The fourth byte of each pixel is skipped, so transparent pixels keep their stored colour and
  // are not blended with a background.
  cinfo.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on in_color_space, so it is set before; the quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.rgba.data() + std::size_t{cinfo.next_scanline} * image.width * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the remaining output and sets the final buffer_size, so the copy has to wait for it.
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + buffer_size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace tarvio::core::image_codec
