// SPDX-License-Identifier: MIT
#pragma once
// PNG, JPEG and Base64 coding of 8-bit RGBA pixel buffers. Any thread; no
// shared state. Encoders write into caller-owned buffers so long-lived callers
// can keep them across snips.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64.hpp"
#include "platform/error.hpp"

namespace tarvio::core::image_codec {

// width × height pixels, R G B A, rows top-down, no padding. Code that builds
// one keeps rgba.size() == width × height × 4.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The pixel budget: images declared larger are refused before anything is
// allocated. 2^26 pixels (256 MiB as RGBA) holds a 16384 × 4096 capture and
// any single display in use, while a hostile header cannot make a decoder
// fill a gigabyte first. kMaxSide bounds what is read off the screen.
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;
bool size_allowed(std::uint64_t width, std::uint64_t height);

// What the PNG coders take: a picture may be taller than any screen (a
// scrolling capture grows to 20,000 rows), still within the pixel budget.
inline constexpr std::uint32_t kMaxPictureSide = 32768;
bool picture_size_allowed(std::uint64_t width, std::uint64_t height);

enum class PngColour { Rgb, Rgba };

struct PngOptions {
  PngColour colour = PngColour::Rgba;
  // Row bands coded on this many threads into one IDAT stream; 0 = one per
  // core (at most 8), 1 = the calling thread alone.
  unsigned threads = 0;
};

// Fast compression (zlib level 1), a filter chosen per row (adaptive), no
// colour profile, no metadata. For Rgb the alpha bytes are dropped.
platform::Result<void> encode_png_into(const std::uint8_t* rgba, std::uint32_t width,
                                       std::uint32_t height, const PngOptions& options,
                                       std::vector<std::uint8_t>& out);

// Rows [first, first + count) of a picture as RGBA into `rgba` (sized by
// the callee), asked for by the band thread numbered `band`, so that a source
// can keep one reader per thread. Called from several threads at once, each
// with its own band. False: the rows cannot be had.
using RowSource = std::function<bool(unsigned band, std::uint32_t first, std::uint32_t count,
                                     std::vector<std::uint8_t>& rgba)>;
// Takes the PNG file in order, piece by piece; false stops the output.
using PngSink = std::function<bool(std::span<const std::uint8_t> piece)>;

// encode_png_into for a picture that is not in memory: each band thread asks
// `rows` for its rows a few at a time, so no buffer of the whole picture is
// made; once every band is coded the file goes to `sink`, which is not
// called when coding fails (a source that failed included).
platform::Result<void> encode_png_streamed(std::uint32_t width, std::uint32_t height, const PngOptions& options,
                                           const RowSource& rows, const PngSink& sink);

// How 16-bit samples become 8 bits: the high byte (captures, data URLs), or
// scaled to the nearest value (text recognition).
enum class Sixteen { Strip, Scale };

// Any colour type and bit depth libpng reads, as 8-bit RGBA; palettes and
// transparency chunks expand to alpha, gamma chunks are ignored. A declared
// size beyond the pixel budget, or one that the file is too short to hold,
// is refused before the pixels are allocated. Failures, running out of
// memory included, are error values.
platform::Result<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size, Sixteen sixteen = Sixteen::Strip);

// Baseline JPEG of the RGB channels (alpha dropped), quality 1..100.
platform::Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, int quality);

// Base64 lives in the platform layer; the image helpers use it under these names.
using platform::base64_decode;
using platform::base64_encode_append;

}  // namespace tarvio::core::image_codec
