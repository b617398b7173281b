// SPDX-License-Identifier: MIT
#include "ocr/ocr_detect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace tarvio::ocr::onnx {
namespace {

// Turns an image into text boxes: detect_text_boxes picks an input size, resizes, normalises the
// pixels, runs the detection session whole or in horizontal bands and reads boxes off the
// probability map. The map is thresholded and thickened, connected areas are flooded, and an
// area's bounding rectangle is scored, grown and scaled back to image pixels. The banded road
// joins its parts into one full map first, so text crossing a cut can still come out as one area.
// Nothing is kept between calls, and failed runs return as PipelineResult errors.
constexpr float kShortSide = 736.0f;
// Both arrays are in the order red, green, blue and apply after a byte has been scaled to 0..1.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
// A single cell must exceed 0.3 to count as text, while the mean of a whole rectangle must reach
// 0.5: the low bar keeps faint strokes connected, the higher one then drops regions that are weak
// overall.
constexpr float kBinaryThreshold = 0.3f;
constexpr float kBoxThreshold = 0.5f;
constexpr float kUnclipRatio = 1.6f;
constexpr std::size_t kMaxBoxes = 1000;

std::uint32_t saturate_u32(float v) {
  // Written as a negated comparison so that NaN gives 0 too. The upper bound is tested before the
  // cast because converting an out-of-range float to an integer is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t side_multiple_of_32(float scale, std::uint32_t side) {
  // Rounds to the nearest step, not upwards: 1080 at scale 1 is 33.75 steps, so 34 and 1088; 1030
  // is 32.19 steps, so 32 and 1024. A side of 10 rounds to 0 and is lifted to 32 below.
  const float n = std::round(scale * static_cast<float>(side) / 32.0f);
  const std::uint32_t v = saturate_u32(32.0f * n);
  return v < 33 ? 32 : v;
}

// Bounding rectangle in map cells, inclusive at both ends, hence the + 1 wherever a width or
// height is taken.
struct Component {
  std::uint32_t r0, r1, c0, c1;
};

// Flood fill (8-connected, last-in first-out) from (y, x); marks visited.
Component flood(const std::vector<std::uint8_t>& d, std::vector<std::uint8_t>& seen,
                std::vector<std::size_t>& stack, std::uint32_t hm, std::uint32_t wm,
                std::uint32_t y, std::uint32_t x) {
  Component c{y, y, x, x};
  seen[static_cast<std::size_t>(y) * wm + x] = 1;
  // The caller's stack is emptied but keeps its allocation, which the next component reuses.
  stack.clear();
  stack.push_back(static_cast<std::size_t>(y) * wm + x);
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    const auto py = static_cast<std::uint32_t>(at / wm);
    const auto px = static_cast<std::uint32_t>(at % wm);
    c.r0 = std::min(c.r0, py);
    c.r1 = std::max(c.r1, py);
    c.c0 = std::min(c.c0, px);
    c.c1 = std::max(c.c1, px);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dy == 0 && dx == 0) continue;
        // Signed arithmetic makes the neighbour above row 0 come out as -1, which the range test
        // rejects; unsigned it would wrap to a huge index.
        const std::int64_t ny = static_cast<std::int64_t>(py) + dy;
        const std::int64_t nx = static_cast<std::int64_t>(px) + dx;
        if (ny < 0 || nx < 0 || ny >= hm || nx >= wm) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * wm + static_cast<std::size_t>(nx);
        if (d[n] && !seen[n]) {
          // Marked when pushed rather than when popped, so a cell enters the stack at most once
          // and the stack never outgrows the map.
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
  }
  return c;
}

// Averages over the full rectangle, not just the flooded cells, so background between strokes
// lowers the score. A flooded component has at least one cell, so the count is never 0.
double rect_mean(std::span<const float> p, std::uint32_t wm, const Component& c) {
  double sum = 0;
  for (std::uint32_t y = c.r0; y <= c.r1; ++y) {
    for (std::uint32_t x = c.c0; x <= c.c1; ++x) sum += p[static_cast<std::size_t>(y) * wm + x];
  }
  const double count = double(c.r1 - c.r0 + 1) * double(c.c1 - c.c0 + 1);
  return sum / count;
}

// Works in map cells until sx and sy are applied and in image pixels after that, so the size
// limits before and after the scaling are in different units.
std::optional<TextBox> component_box(std::span<const float> p, std::uint32_t hm, std::uint32_t wm,
                                     const Component& c, float sx, float sy, float w_img,
                                     float h_img) {
  if (rect_mean(p, wm, c) < kBoxThreshold) return std::nullopt;
  const float w = static_cast<float>(c.c1 - c.c0 + 1);
  const float h = static_cast<float>(c.r1 - c.r0 + 1);
  if (std::min(w, h) < 3) return std::nullopt;
  const float perimeter = 2 * (w + h);
  // Growth per side is area × 1.6 / perimeter: a region 100 wide and 20 high gives 2000 × 1.6 /
  // 240, about 13.3 cells. It makes up for a detected core smaller than the glyphs and grows
  // mainly with the shorter side.
  const float d = perimeter > 0 ? w * h * kUnclipRatio / perimeter : 0.0f;
  const float left = std::max(static_cast<float>(c.c0) - d, 0.0f);
  const float top = std::max(static_cast<float>(c.r0) - d, 0.0f);
  const float right = std::min(static_cast<float>(c.c1) + d, static_cast<float>(wm - 1));
  const float bottom = std::min(static_cast<float>(c.r1) + d, static_cast<float>(hm - 1));
  TextBox box{std::min(left * sx, w_img), std::min(top * sy, h_img),
              std::min(std::max(right * sx, 0.0f), w_img),
              std::min(std::max(bottom * sy, 0.0f), h_img)};
  const float bw = box.x1 - box.x0;
  const float bh = box.y1 - box.y0;
  // On an enlarged map a region can pass the cell limit and still be tiny in the picture: 12 cells
  // at four times the size are 3 pixels, which is dropped.
  if (bw <= 3 || bh <= 3) return std::nullopt;
  const float longer = std::max(bw, bh);
  const float shorter = std::min(bw, bh);
  // Drops short thin strokes: 60 × 5 has a ratio of 0.083 and goes, while 100 × 5 stays because
  // its longer side reaches 80.
  if (longer < 80 && shorter / std::max(longer, 0.000001f) < 0.1f) return std::nullopt;
  return box;
}

void print_debug(const std::vector<TextBox>& boxes, std::uint32_t w, std::uint32_t h) {
  std::string out = fmt::format("[det] 框数={} 原图={}x{}\n", boxes.size(), w, h);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& b = boxes[i];
    out += fmt::format("[det] #{} x={:.1f} y={:.1f} w={:.1f} h={:.1f}\n", i, b.x0, b.y0,
                       b.x1 - b.x0, b.y1 - b.y0);
  }
  // One write for the whole list keeps the output of one image together when several threads
  // print.
  std::fputs(out.c_str(), stderr);
}

}  // namespace

DetSize det_input_size(std::uint32_t width, std::uint32_t height, float max_pixels) {
  const float m = static_cast<float>(std::min(width, height));
  // The test for m > 0 keeps an empty image from dividing by zero; it stays at scale 1 and ends at
  // the minimum of 32.
  float scale = (m > 0 && m < kShortSide) ? kShortSide / m : 1.0f;
  if (scale > 1.0f) {
    const float longer = static_cast<float>(std::max(width, height));
    // For 1500×25 the wanted 29.44 is capped at 4096 / 1500 = 2.73, giving 4096×64. The outer max
    // matters when the longer side is already past 4096: 5000×300 would get 0.82 and be shrunk, so
    // it stays at 1.
    scale = std::max(std::min(scale, kMaxUpscaledSide / longer), 1.0f);
  }
  const float pixels = static_cast<float>(width) * static_cast<float>(height);
  // The root is taken because the scale applies to both sides: four times the allowed pixels gives
  // 0.5. Rounding to 32 afterwards can leave the result slightly above max_pixels.
  if (scale == 1.0f && pixels > max_pixels) scale = std::sqrt(max_pixels / pixels);
  return DetSize{side_multiple_of_32(scale, width), side_multiple_of_32(scale, height)};
}

std::vector<float> det_input_tensor(const ocr::image::RgbImage& resized, std::uint32_t first_row,
                                    std::uint32_t rows) {
  // A first_row at or past the end gives zero rows and an empty tensor instead of a wrapped
  // subtraction.
  rows = std::min(rows, resized.height > first_row ? resized.height - first_row : 0u);
  const std::size_t plane = static_cast<std::size_t>(resized.width) * rows;
  std::vector<float> tensor(plane * 3, 0.0f);
  // A byte has 256 values, so the normalisation is computed once per channel and value and then
  // looked up for the pixels.
  float lut[3][256];
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) lut[c][v] = (static_cast<float>(v) / 255.0f - kMean[c]) / kStd[c];
  }
  const std::uint8_t* first = resized.pixels.data() + static_cast<std::size_t>(first_row) * resized.width * 3;
  for (std::size_t i = 0; i < plane; ++i) {
    const std::uint8_t* px = first + i * 3;
    // The source is interleaved, the tensor planar: the colours of pixel i go to i, plane + i and
    // 2 × plane + i.
    tensor[i] = lut[0][px[0]];
    tensor[plane + i] = lut[1][px[1]];
    tensor[2 * plane + i] = lut[2][px[2]];
  }
  return tensor;
}

std::vector<float> det_input_tensor(const ocr::image::RgbImage& resized) {
  return det_input_tensor(resized, 0, resized.height);
}

std::vector<DetBand> det_bands(std::uint32_t width, std::uint32_t height, std::size_t max_band_pixels,
                               std::uint32_t margin) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // A limit of 0 means no splitting. An input of one 32-row step cannot be divided further.
  if (pixels <= max_band_pixels || max_band_pixels == 0 || height <= 32) return {{0, height, 0, height}};
  const std::size_t count = (pixels + max_band_pixels - 1) / max_band_pixels;
  const std::uint32_t steps = (height + 31) / 32;
  // Rounding the steps up keeps the number of bands within count, though a band may then hold
  // somewhat more than the limit, and margins come on top. For 1024×2048 and a limit of 1,000,000:
  // count 3, 64 steps, 22 steps per band, so 704 rows kept.
  const auto kept = static_cast<std::uint32_t>(std::max<std::size_t>(1, (steps + count - 1) / count)) * 32;
  std::vector<DetBand> bands;
  for (std::uint32_t from = 0; from < height; from += kept) {
    const std::uint32_t to = std::min(height, from + kept);
    const std::uint32_t first = from > margin ? from - margin : 0;
    const std::uint32_t last = std::min(height, to + margin);
    // Continuing that example, the second band keeps rows 704 to 1408 but runs over 640 to 1472,
    // so 832 rows. The first and last band have a margin on their inner side alone.
    bands.push_back({first, last - first, from, to});
  }
  return bands;
}

std::vector<TextBox> extract_text_boxes(std::span<const float> p, std::uint32_t hm,
                                        std::uint32_t wm, std::uint32_t image_width,
                                        std::uint32_t image_height) {
  const std::size_t n = static_cast<std::size_t>(hm) * wm;
  // Must precede the reads of the map; the zero test also protects the divisions for sx and sy.
  if (hm == 0 || wm == 0 || p.size() < n) return {};
  std::vector<std::uint8_t> d(n, 0);
  for (std::uint32_t y = 0; y < hm; ++y) {
    for (std::uint32_t x = 0; x < wm; ++x) {
      if (!(p[static_cast<std::size_t>(y) * wm + x] > kBinaryThreshold)) continue;
      // Thickens the mask by one cell to the right and below, which closes one-cell gaps: marked
      // columns 4 and 6 become 4 to 7 and flood as one region. The neighbour bounds are tested
      // here since the last row and column have none.
      for (std::uint32_t yy = y; yy <= y + 1 && yy < hm; ++yy) {
        for (std::uint32_t xx = x; xx <= x + 1 && xx < wm; ++xx) d[std::size_t(yy) * wm + xx] = 1;
      }
    }
  }
  const float w_img = static_cast<float>(image_width);
  const float h_img = static_cast<float>(image_height);
  // Separate factors for the two axes, because width and height were rounded to multiples of 32
  // independently.
  const float sx = w_img / static_cast<float>(wm);
  const float sy = h_img / static_cast<float>(hm);
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::size_t> stack;
  std::vector<TextBox> boxes;
  for (std::uint32_t y = 0; y < hm; ++y) {
    for (std::uint32_t x = 0; x < wm; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * wm + x;
      if (!d[i] || seen[i]) continue;
      // The scan runs row by row, so components are met in the order of their topmost row; when
      // the box limit is reached, it is the lower part of the picture that goes without.
      const Component c = flood(d, seen, stack, hm, wm, y, x);
      if (auto box = component_box(p, hm, wm, c, sx, sy, w_img, h_img)) {
        boxes.push_back(*box);
        if (boxes.size() == kMaxBoxes) return boxes;
      }
    }
  }
  return boxes;
}

PipelineResult<std::pair<std::uint32_t, std::uint32_t>> det_map_size(
    std::span<const std::int64_t> raw, std::size_t data_len) {
  std::vector<std::int64_t> dims(raw.begin(), raw.end());
  // A negative dimension would become enormous in the unsigned cast below. As 0 it fails the shape
  // test in the first two places; as height or width it passes as an empty map, which yields no
  // boxes.
  for (auto& v : dims) v = std::max<std::int64_t>(v, 0);
  if (dims.size() != 4 || dims[0] != 1 || dims[1] != 1) {
    return std::unexpected(inference_error(
        "det-output", fmt::format("输出形状异常:{}(期望 [1,1,H,W])", format_dims(dims))));
  }
  // The length check below divides instead of multiplying, so hm × wm cannot overflow: for 640×640
  // and 400,000 values, 640 exceeds 400,000 / 640 = 625 and the output is refused.
  const auto hm = static_cast<std::uint64_t>(dims[2]);
  const auto wm = static_cast<std::uint64_t>(dims[3]);
  // Dimensions beyond 32 bits cannot fit in memory; they fail the element check.
  const bool short_data = wm != 0 && hm > data_len / wm;
  const bool too_big = hm > std::numeric_limits<std::uint32_t>::max() ||
                       wm > std::numeric_limits<std::uint32_t>::max();
  if (short_data || too_big) {
    return std::unexpected(
        inference_error("det-output", fmt::format("概率图元素数 {} < {}*{}", data_len, hm, wm)));
  }
  return std::pair{static_cast<std::uint32_t>(hm), static_cast<std::uint32_t>(wm)};
}

namespace {

// One detection run over `rows` rows of the input; answers its map and the
// map's {rows, columns}.
struct DetRun {
  // May hold more values than the size calls for: too few are refused, extra ones are ignored.
  ocr::runtime::FloatOutput out;
  std::pair<std::uint32_t, std::uint32_t> size;
};

PipelineResult<DetRun> run_detection(std::vector<float>& tensor, std::uint32_t rows, std::uint32_t width,
                                     const OcrPipeline& pipeline) {
  // A batch of one with three channels; the tensor must hold exactly 3 × rows × width values, as
  // det_input_tensor builds it for rows inside the image.
  const std::int64_t shape[4] = {1, 3, rows, width};
  auto out = pipeline.det_session->run_float(pipeline.det_input_name, shape, tensor);
  if (!out) return std::unexpected(run_error("det", out.error()));
  auto size = det_map_size(out->dims, out->data.size());
  if (!size) return std::unexpected(size.error());
  return DetRun{std::move(*out), *size};
}

// Runs detection band by band and joins the kept rows of each band's map into
// one map of the whole input, rows × columns of the resized image.
PipelineResult<std::vector<float>> banded_map(const ocr::image::RgbImage& resized, std::span<const DetBand> bands,
                                              const OcrPipeline& pipeline) {
  std::vector<float> map(static_cast<std::size_t>(resized.width) * resized.height, 0.0f);
  for (const DetBand& band : bands) {
    // Tensor and output live within one pass of the loop, so memory holds the data of a single
    // band at a time besides the joined map.
    std::vector<float> tensor = det_input_tensor(resized, band.first_row, band.rows);
    auto run = run_detection(tensor, band.rows, resized.width, pipeline);
    if (!run) return std::unexpected(run.error());
    // The copy below computes offsets from the input size, so a map of another resolution would
    // land in the wrong rows or be read past its end. The unbanded road can accept one, as it
    // passes the map's own size on for scaling.
    if (run->size.first != band.rows || run->size.second != resized.width) {
      return std::unexpected(inference_error(
          "det-output", fmt::format("分段检测输出 {}x{} 与输入 {}x{} 不符", run->size.second, run->size.first,
                                    resized.width, band.rows)));
    }
    // Skips the margin rows above the kept part: a band starting at row 640 that keeps from 704
    // leaves out 64 rows, and its first copied value goes to row 704 of the joined map.
    const std::size_t skip = static_cast<std::size_t>(band.keep_from - band.first_row) * resized.width;
    const std::size_t count = static_cast<std::size_t>(band.keep_to - band.keep_from) * resized.width;
    std::copy_n(run->out.data.begin() + static_cast<std::ptrdiff_t>(skip), count,
                map.begin() + static_cast<std::ptrdiff_t>(band.keep_from) * resized.width);
  }
  return map;
}

}  // namespace

PipelineResult<std::vector<TextBox>> detect_text_boxes(const ocr::image::RgbImage& image,
                                                       const OcrPipeline& pipeline) {
  const DetSize size = det_input_size(image.width, image.height, pipeline.max_det_pixels);
  ocr::image::RgbImage resized = ocr::image::resize_triangle(image, size.width, size.height);
  const auto bands = det_bands(size.width, size.height, pipeline.max_det_band_pixels);
  std::vector<TextBox> boxes;
  if (bands.size() == 1) {
    std::vector<float> tensor = det_input_tensor(resized);
    // The tensor now holds what the run needs, so the resized picture is released before inference
    // to lower peak memory. The banded road must keep it, since later bands still read from it.
    resized = {};
    auto run = run_detection(tensor, size.height, size.width, pipeline);
    if (!run) return std::unexpected(run.error());
    boxes = extract_text_boxes(run->out.data, run->size.first, run->size.second, image.width, image.height);
  } else {
    auto map = banded_map(resized, bands, pipeline);
    if (!map) return std::unexpected(map.error());
    // The original image size is passed, not the resized one, so boxes come out in the caller's
    // pixels.
    boxes = extract_text_boxes(*map, size.height, size.width, image.width, image.height);
  }
  if (debug_enabled()) print_debug(boxes, image.width, image.height);
  return boxes;
}

}  // namespace tarvio::ocr::onnx
