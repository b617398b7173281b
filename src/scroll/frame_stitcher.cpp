// SPDX-License-Identifier: MIT
#include "scroll/frame_stitcher.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarvio::scroll {
namespace {

// width × height × 4, or nothing when that does not fit in 64 bits.
std::optional<std::uint64_t> rgba_bytes(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  // The second product is computed only if the first one fitted, so a wrapped pixel count is never
  // multiplied further.
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 4, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

// Raises both limits to at least 1 and takes over the first frame as the one the second will be
// compared with. The frame's own size is not checked here.
StitchedImage StitchedImage::create(RgbaFrame first, const ScrollEngineConfig& config) {
  StitchedImage image;
  image.width = first.width;
  image.max_height = std::max<std::uint64_t>(config.max_height, 1);
  image.max_pixels = std::max<std::uint64_t>(config.max_pixels, 1);
  // Room for the whole capture up front: address space only, whose pages are
  // touched as rows arrive, so a growing image is never copied.
  if (first.width > 0) {
    // With the default limits and a width of 1920, 30,000,000 / 1920 = 15,625 rows, fewer than
    // 20,000, so the pixel limit decides and 120,000,000 bytes are reserved.
    const std::uint64_t rows = std::min(image.max_height, image.max_pixels / first.width);
    // The first frame is taken whole even beyond the limits, so the reservation must cover at
    // least its bytes.
    image.pixels.reserve(std::max<std::size_t>(first.rgba.size(), rows * first.width * 4));
  }
  // The pixels are copied before the move below empties the frame.
  image.pixels.assign(first.rgba.begin(), first.rgba.end());
  image.previous = std::move(first);
  image.config = config;
  image.frames = 1;
  return image;
}

std::uint64_t StitchedImage::height() const { return width == 0 ? 0 : pixels.size() / (width * 4); }

// Checks width, gap and limits in that order before touching the image, so a refused frame leaves
// it unchanged. A shift of 0 passes as Appended and adds no rows.
AppendOutcome append_frame_rows(StitchedImage& image, const RgbaFrame& frame, std::uint64_t shift) {
  if (frame.width != image.width || !holds_its_pixels(frame)) return {.kind = AppendKind::WidthMismatch};
  // A shift beyond the frame height means that rows between the two frames were never captured. A
  // shift equal to the height is still accepted and appends the whole frame.
  if (frame.height < shift) return {.kind = AppendKind::Gap, .shift = shift, .frame_height = frame.height};
  const std::uint64_t new_height = image.height() + shift;
  std::uint64_t new_pixels = 0;
  if (new_height > image.max_height || __builtin_mul_overflow(new_height, image.width, &new_pixels) ||
      new_pixels > image.max_pixels) {
    return {.kind = AppendKind::Limit, .new_height = new_height, .max_height = image.max_height};
  }
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  // In a frame of 600 rows with a shift of 50, copying starts at row 550.
  const auto from = frame.rgba.begin() + static_cast<std::ptrdiff_t>((frame.height - shift) * row_bytes);
  image.pixels.insert(image.pixels.end(), from, from + static_cast<std::ptrdiff_t>(shift * row_bytes));
  return {.kind = AppendKind::Appended};
}

std::uint64_t image_room(const StitchedImage& image) {
  if (image.width == 0) return 0;
  const std::uint64_t limit = std::min(image.max_height, image.max_pixels / image.width);
  // A first frame taller than the limits makes height() exceed limit; comparing first keeps the
  // unsigned subtraction from wrapping.
  return limit > image.height() ? limit - image.height() : 0;
}

// Call it only after append_frame_rows answered Appended; otherwise later shifts would be measured
// from a frame whose rows are not in the image.
void accept_appended_frame(StitchedImage& image, RgbaFrame frame) {
  image.previous = std::move(frame);
  ++image.frames;
}

ScrollResult finish_stitched_image(StitchedImage&& image, ScrollEndReason reason) {
  ScrollResult result;
  // height() is derived from the size of the pixel buffer, so it must be read before the buffer is
  // moved out.
  result.height = image.height();
  result.width = image.width;
  result.frames = image.frames;
  result.reason = reason;
  result.rgba = std::move(image.pixels);
  image.previous = {};
  return result;
}

std::optional<core::image_codec::RgbaImage> downscale_rgba(const std::uint8_t* rgba, std::size_t size,
                                                     std::uint64_t width, std::uint64_t height) {
  const auto bytes = rgba_bytes(width, height);
  if (width == 0 || height == 0 || !bytes || size < *bytes) return std::nullopt;
  const std::uint64_t out_width = std::min(width, kThumbnailMaxWidth);
  // 1920 × 15,000 becomes 208 × 1625. A flat 1000 × 3 picture would round down to 0 rows and is
  // raised to 1. The product cannot overflow, since out_width ≤ width and width × height × 4 was
  // checked above.
  const std::uint64_t out_height = std::max<std::uint64_t>(out_width * height / width, 1);
  if (out_height > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  core::image_codec::RgbaImage out{static_cast<std::uint32_t>(out_width), static_cast<std::uint32_t>(out_height), {}};
  out.rgba.resize(out_width * out_height * 4);
  // With out_width ≤ width and out_height ≤ height the blocks tile the source
  // exactly, each at least one pixel.
  std::vector<std::uint64_t> columns(out_width + 1);
  // Block edges are rounded down, so block widths differ by at most one: a width of 500 gives
  // edges 0, 2, 4, 7 and so on up to 500.
  for (std::uint64_t c = 0; c <= out_width; ++c) columns[c] = std::min(c * width / out_width, width);
  // Rows of a block are summed per source byte first (a loop the compiler
  // vectorises), then each column block is reduced. A block spans at most
  // width ÷ 208 + 1 rows, so 32-bit sums cannot overflow.
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint32_t> column_sums(row_bytes);
  for (std::uint64_t r = 0; r < out_height; ++r) {
    const std::uint64_t top = r * height / out_height;
    const std::uint64_t bottom = std::min(std::max(top + 1, (r + 1) * height / out_height), height);
    std::fill(column_sums.begin(), column_sums.end(), 0);
    for (std::uint64_t y = top; y < bottom; ++y) {
      const std::uint8_t* row = rgba + y * row_bytes;
      for (std::size_t i = 0; i < row_bytes; ++i) column_sums[i] += row[i];
    }
    std::uint8_t* dst = out.rgba.data() + r * out_width * 4;
    for (std::uint64_t c = 0; c < out_width; ++c) {
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t x = columns[c]; x < columns[c + 1]; ++x) {
        for (int k = 0; k < 3; ++k) sum[k] += column_sums[x * 4 + k];
      }
      // Never 0, since each block holds at least one row and one column; the division truncates
      // the mean.
      const std::uint64_t count = (bottom - top) * (columns[c + 1] - columns[c]);
      for (int k = 0; k < 3; ++k) dst[c * 4 + k] = static_cast<std::uint8_t>(sum[k] / count);
      dst[c * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace tarvio::scroll
