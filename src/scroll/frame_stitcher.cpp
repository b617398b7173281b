// SPDX-License-Identifier: MIT
#include "scroll/frame_stitcher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvio::scroll {
namespace {

// width × height × 4, or nothing when that does not fit in 64 bits.
std::optional<std::uint64_t> rgba_bytes(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 4, &bytes)) return std::nullopt;
  return bytes;
}

bool holds_its_pixels(const RgbaFrame& frame) {
  const auto bytes = rgba_bytes(frame.width, frame.height);
  return bytes && frame.rgba.size() >= *bytes;
}

std::uint32_t luma_sum(const std::uint8_t* p) { return 299U * p[0] + 587U * p[1] + 114U * p[2]; }

// The engine's case, kept apart so the division is by a constant.
void downsample_by_two(const RgbaFrame& frame, GreyImage& out) {
  const std::size_t stride = std::size_t{frame.width} * 4;
  for (std::uint64_t oy = 0; oy < out.height; ++oy) {
    const std::uint8_t* top = frame.rgba.data() + 2 * oy * stride;
    const std::uint8_t* bottom = top + stride;
    std::uint8_t* dst = out.luma.data() + oy * out.width;
    for (std::uint64_t ox = 0; ox < out.width; ++ox) {
      const std::uint8_t* a = top + ox * 8;
      const std::uint8_t* b = bottom + ox * 8;
      const std::uint32_t sum = 299U * (a[0] + a[4] + b[0] + b[4]) + 587U * (a[1] + a[5] + b[1] + b[5]) +
                                114U * (a[2] + a[6] + b[2] + b[6]);
      dst[ox] = static_cast<std::uint8_t>(sum / 4000U);
    }
  }
}

void downsample_by(const RgbaFrame& frame, std::uint64_t n, GreyImage& out) {
  const std::size_t stride = std::size_t{frame.width} * 4;
  const std::uint64_t divisor = 1000 * n * n;
  std::vector<std::uint64_t> sums(out.width);
  for (std::uint64_t oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint64_t dy = 0; dy < n; ++dy) {
      const std::uint8_t* row = frame.rgba.data() + (oy * n + dy) * stride;
      for (std::uint64_t x = 0; x < out.width * n; ++x) sums[x / n] += luma_sum(row + x * 4);
    }
    std::uint8_t* dst = out.luma.data() + oy * out.width;
    for (std::uint64_t ox = 0; ox < out.width; ++ox) dst[ox] = static_cast<std::uint8_t>(sums[ox] / divisor);
  }
}

float mean_difference(std::uint64_t sum, std::uint64_t count) {
  return static_cast<float>(sum) / static_cast<float>(count);
}

struct Match {
  std::uint64_t shift = 0;
  float score = std::numeric_limits<float>::infinity();
};

// One probe of the coarse search. Strictly lower scores win, so on equal
// scores the earliest position stays: the smallest shift downwards, the
// largest shift upwards.
class CoarseSearch {
 public:
  CoarseSearch(const GreyImage& previous, const GreyImage& current, std::uint64_t band, SadFunction sad)
      : previous_(previous), current_(current), band_bytes_(band * previous.width), band_(band), sad_(sad) {}

  std::optional<Match> probe(std::uint64_t y0, float threshold) const {
    const Match down = downward(y0);
    const Match up = upward(y0);
    const bool down_ok = down.score <= threshold;
    const bool up_ok = up.score <= threshold;
    if (down_ok && up_ok) return up.score < down.score ? up : down;
    if (down_ok) return down;
    if (up_ok) return up;
    return std::nullopt;
  }

 private:
  // Band sums of the template band at row t0 against the search image's band
  // at every position first … last. Each search row is read once and
  // compared with every template row that meets it, so the search image
  // streams through the cache once per direction.
  std::vector<std::uint64_t> band_sums(const GreyImage& templ, std::uint64_t t0, const GreyImage& search,
                                       std::uint64_t first, std::uint64_t last) const {
    std::vector<std::uint64_t> sums(last - first + 1, 0);
    const std::uint64_t width = templ.width;
    for (std::uint64_t q = first; q <= last + band_ - 1; ++q) {
      const std::uint8_t* row = search.luma.data() + q * width;
      const std::uint64_t i_first = q > last ? q - last : 0;
      const std::uint64_t i_last = std::min(band_ - 1, q - first);
      for (std::uint64_t i = i_first; i <= i_last; ++i) {
        sums[q - i - first] += sad_(templ.luma.data() + (t0 + i) * width, row, width);
      }
    }
    return sums;
  }

  // The new frame's band at y0 found lower down in the old frame.
  Match downward(std::uint64_t y0) const {
    const auto sums = band_sums(current_, y0, previous_, y0, previous_.height - band_);
    Match best;
    for (std::uint64_t k = 0; k < sums.size(); ++k) {
      const float score = mean_difference(sums[k], band_bytes_);
      if (score < best.score) best = {k, score};
    }
    return best;
  }

  // The old frame's band at y0 found higher up in the new frame.
  Match upward(std::uint64_t y0) const {
    const auto sums = band_sums(previous_, y0, current_, 0, y0);
    Match best;
    for (std::uint64_t p = 0; p < sums.size(); ++p) {
      const float score = mean_difference(sums[p], band_bytes_);
      if (score < best.score) best = {y0 - p, score};
    }
    return best;
  }

  const GreyImage& previous_;
  const GreyImage& current_;
  std::uint64_t band_bytes_;
  std::uint64_t band_;
  SadFunction sad_;
};

// The first candidate, in probe order, that the most candidates agree with.
std::optional<std::uint64_t> vote(const std::vector<Match>& candidates, std::uint64_t tolerance) {
  std::size_t best_count = 0;
  std::uint64_t winner = 0;
  for (const Match& candidate : candidates) {
    const auto count = static_cast<std::size_t>(std::count_if(candidates.begin(), candidates.end(), [&](const Match& other) {
      const std::uint64_t gap = candidate.shift > other.shift ? candidate.shift - other.shift : other.shift - candidate.shift;
      return gap <= tolerance;
    }));
    if (count > best_count) best_count = count, winner = candidate.shift;
  }
  if (best_count < 2) return std::nullopt;
  return winner;
}

// Full-resolution comparison of every shift in [first, last]. Rows are taken
// in small runs for all shifts at once, so both frames stream through the
// cache once instead of once per shift; the sums do not depend on the order.
Match refine(const RgbaFrame& previous, const RgbaFrame& current, std::uint64_t first, std::uint64_t last,
             SadFunction sad) {
  constexpr std::uint64_t kRowsPerRun = 8;
  const std::uint64_t height = current.height;
  const std::size_t row_bytes = std::size_t{current.width} * 4;
  std::vector<std::uint64_t> sums(last - first + 1, 0);
  for (std::uint64_t r0 = 0; r0 < height - first; r0 += kRowsPerRun) {
    for (std::uint64_t s = first; s <= last; ++s) {
      const std::uint64_t rows = height - s;
      if (r0 >= rows) continue;
      const std::uint64_t r1 = std::min(r0 + kRowsPerRun, rows);
      sums[s - first] += sad(current.rgba.data() + r0 * row_bytes, previous.rgba.data() + (r0 + s) * row_bytes,
                             (r1 - r0) * row_bytes);
    }
  }
  Match best;
  for (std::uint64_t s = first; s <= last; ++s) {
    const float score = mean_difference(sums[s - first], (height - s) * row_bytes);
    if (score < best.score) best = {s, score};
  }
  return best;
}

}  // namespace

GreyImage downsample_grey_rows(const RgbaFrame& frame, std::uint64_t n) {
  n = std::max<std::uint64_t>(n, 1);
  GreyImage out;
  if (frame.width < n || frame.height < n || !holds_its_pixels(frame)) return out;
  out.width = frame.width / n;
  out.height = frame.height / n;
  out.luma.resize(out.width * out.height);
  if (n == 2) {
    downsample_by_two(frame, out);
  } else {
    downsample_by(frame, n, out);
  }
  return out;
}

std::uint64_t probe_band_start(double fraction, std::uint64_t height, std::uint64_t band) {
  if (height < band) return 0;
  const double product = fraction * static_cast<double>(height);
  const double centre = std::isfinite(product) ? std::clamp(product, 0.0, static_cast<double>(height)) : 0.0;
  const auto row = static_cast<std::int64_t>(centre) - static_cast<std::int64_t>(band / 2);
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(height - band)));
}

OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params) {
  return estimate_scroll_offset(previous, current, params, best_sad_kernel());
}

OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params, SadKernel kernel) {
  if (previous.width != current.width || previous.height != current.height) return {};
  if (!holds_its_pixels(previous) || !holds_its_pixels(current)) return {};
  const std::uint64_t factor = std::max<std::uint64_t>(params.factor, 1);
  const std::uint64_t band = params.band;
  // Decided on the sizes alone, before any pixel is read.
  if (band == 0 || current.height / factor < 2 * band || current.width / factor < 8) return {};

  const GreyImage old_grey = downsample_grey_rows(previous, factor);
  const GreyImage new_grey = downsample_grey_rows(current, factor);
  const SadFunction sad = sad_function(kernel);
  const CoarseSearch search(old_grey, new_grey, band, sad);
  std::vector<Match> candidates;
  for (const double fraction : params.probes) {
    if (auto match = search.probe(probe_band_start(fraction, new_grey.height, band), params.threshold)) {
      candidates.push_back(*match);
    }
  }
  const auto coarse = vote(candidates, params.tolerance);
  if (!coarse) return {};

  const std::uint64_t expected = *coarse * factor;
  const std::uint64_t first = expected > 4 ? expected - 4 : 0;
  const std::uint64_t last = std::min<std::uint64_t>(current.height - 1, expected + 4);
  if (first > last) return {};
  const Match best = refine(previous, current, first, last, sad);
  if (!(best.score <= params.threshold)) return {};
  return {true, best.shift};
}

StitchedImage StitchedImage::create(RgbaFrame first, const ScrollEngineConfig& config) {
  StitchedImage image;
  image.pixels = first.rgba;
  image.width = first.width;
  image.max_height = std::max<std::uint64_t>(config.max_height, 1);
  image.max_pixels = std::max<std::uint64_t>(config.max_pixels, 1);
  image.previous = std::move(first);
  image.config = config;
  image.frames = 1;
  return image;
}

std::uint64_t StitchedImage::height() const { return width == 0 ? 0 : pixels.size() / (width * 4); }

AppendOutcome append_frame_rows(StitchedImage& image, const RgbaFrame& frame, std::uint64_t shift) {
  if (frame.width != image.width || !holds_its_pixels(frame)) return {.kind = AppendKind::WidthMismatch};
  if (frame.height < shift) return {.kind = AppendKind::Gap, .shift = shift, .frame_height = frame.height};
  const std::uint64_t new_height = image.height() + shift;
  std::uint64_t new_pixels = 0;
  if (new_height > image.max_height || __builtin_mul_overflow(new_height, image.width, &new_pixels) ||
      new_pixels > image.max_pixels) {
    return {.kind = AppendKind::Limit, .new_height = new_height, .max_height = image.max_height};
  }
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  const auto from = frame.rgba.begin() + static_cast<std::ptrdiff_t>((frame.height - shift) * row_bytes);
  image.pixels.insert(image.pixels.end(), from, from + static_cast<std::ptrdiff_t>(shift * row_bytes));
  return {.kind = AppendKind::Appended};
}

void accept_appended_frame(StitchedImage& image, RgbaFrame frame) {
  image.previous = std::move(frame);
  ++image.frames;
}

ScrollResult finish_stitched_image(StitchedImage&& image, ScrollEndReason reason) {
  ScrollResult result;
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
  const std::uint64_t out_height = std::max<std::uint64_t>(out_width * height / width, 1);
  if (out_height > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  core::image_codec::RgbaImage out{static_cast<std::uint32_t>(out_width), static_cast<std::uint32_t>(out_height), {}};
  out.rgba.resize(out_width * out_height * 4);
  // With out_width ≤ width and out_height ≤ height the blocks tile the source
  // exactly, each at least one pixel.
  std::vector<std::uint64_t> columns(out_width + 1);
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
      const std::uint64_t count = (bottom - top) * (columns[c + 1] - columns[c]);
      for (int k = 0; k < 3; ++k) dst[c * 4 + k] = static_cast<std::uint8_t>(sum[k] / count);
      dst[c * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace tarvio::scroll
