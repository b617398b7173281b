// SPDX-License-Identifier: MIT
#include "ocr/ocr_recognize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <thread>

namespace tarvio::ocr::onnx {
namespace {

// Turns detected text boxes into strings. For one box, the pixels are cut out and turned upright
// when tall, scaled to a fixed height, padded into a float tensor and run through the recognition
// session, whose per-step scores are decoded greedily into text. The class count of the output
// must match the label table before decoding, because a class index is used directly as a label
// index. For a list of boxes, several threads share the image and pipeline without changing them
// and write to separate result slots, so the order of the texts follows the order of the boxes.
constexpr float kMinRatio = 6.6666665f;
// Widths are bounded to 320..1280 at height 48; kMinRatio times 48 is 320, so the ratio floor and
// this floor agree.
constexpr std::uint32_t kMinTensorWidth = 320;
constexpr std::uint32_t kMaxTensorWidth = 1280;

std::uint32_t ceil_u32(float v) {
  const float c = std::ceil(v);
  // The negated test also catches NaN, which compares false with everything, so it gives 0 and
  // never reaches the cast.
  if (!(c > 0)) return 0;
  // A float at or above 2^32 does not fit the result type and casting it would be undefined, so it
  // saturates.
  if (c >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(c);
}

std::int64_t trunc_clamped(float v, float lo, float hi) {
  return static_cast<std::int64_t>(std::trunc(std::clamp(v, lo, hi)));
}

ocr::image::RgbImage rotate_ccw(const ocr::image::RgbImage& crop) {
  ocr::image::RgbImage out;
  out.width = crop.height;
  out.height = crop.width;
  out.pixels.resize(crop.pixels.size());
  for (std::uint32_t y = 0; y < crop.height; ++y) {
    for (std::uint32_t x = 0; x < crop.width; ++x) {
      // Column x, row y moves to column y, row cw − 1 − x.
      const std::size_t to = (static_cast<std::size_t>(crop.width - 1 - x) * out.width + y) * 3;
      std::memcpy(&out.pixels[to], crop.at(x, y), 3);
    }
  }
  return out;
}

}  // namespace

ocr::image::RgbImage crop_box(const ocr::image::RgbImage& image, const TextBox& box) {
  const auto w = static_cast<float>(image.width);
  const auto h = static_cast<float>(image.height);
  // The start is held to the last column and the end to the width, which is exclusive. A box
  // wholly right of a 100 pixel wide image gives 99 and 100, so one column remains to copy.
  const std::int64_t ix0 = trunc_clamped(box.x0, 0, w - 1);
  const std::int64_t iy0 = trunc_clamped(box.y0, 0, h - 1);
  const std::int64_t ix1 = trunc_clamped(box.x1, 0, w);
  const std::int64_t iy1 = trunc_clamped(box.y1, 0, h);
  // An inverted or sub-pixel box would give a width of 0 or less; it becomes 1, which also keeps
  // the ratio below from dividing by zero.
  std::int64_t cw = std::clamp<std::int64_t>(ix1 - ix0, 1, std::max<std::int64_t>(image.width, 1));
  std::int64_t ch = std::clamp<std::int64_t>(iy1 - iy0, 1, std::max<std::int64_t>(image.height, 1));
  // Start plus size must stay inside the image, since the row copies below do no bounds checks of
  // their own.
  cw = std::min<std::int64_t>(cw, image.width - ix0);
  ch = std::min<std::int64_t>(ch, image.height - iy0);
  ocr::image::RgbImage crop;
  crop.width = static_cast<std::uint32_t>(cw);
  crop.height = static_cast<std::uint32_t>(ch);
  crop.pixels.resize(static_cast<std::size_t>(cw) * ch * 3);
  for (std::int64_t y = 0; y < ch; ++y) {
    std::memcpy(&crop.pixels[static_cast<std::size_t>(y) * cw * 3],
                image.at(static_cast<std::uint32_t>(ix0), static_cast<std::uint32_t>(iy0 + y)),
                static_cast<std::size_t>(cw) * 3);
  }
  // A crop 20 wide and 60 high has ratio 3 and comes back as 60 by 20; one of 50 by 60 has 1.2 and
  // stays as it is.
  if (static_cast<float>(ch) / static_cast<float>(cw) >= 1.5f) return rotate_ccw(crop);
  return crop;
}

RecSize rec_input_size(std::uint32_t width, std::uint32_t height) {
  const float r = static_cast<float>(width) / static_cast<float>(height);
  // A 100 by 50 crop has r = 2: the tensor is 320 wide and the image 96, the rest being padding.
  // With r = 10 both are 480. With r = 40 both are capped at 1280, so the text is squeezed
  // horizontally.
  std::uint32_t wt = ceil_u32(static_cast<float>(kRecHeight) * std::max(r, kMinRatio));
  if (wt < kMinTensorWidth + 1) wt = kMinTensorWidth;
  if (wt >= kMaxTensorWidth) wt = kMaxTensorWidth;
  std::uint32_t rw = ceil_u32(static_cast<float>(kRecHeight) * r);
  // The image may not exceed the tensor, or rec_input_tensor would write past its row; the floor
  // of 1 keeps the resize target non-empty.
  rw = std::max<std::uint32_t>(std::min(rw, wt), 1);
  return RecSize{wt, rw};
}

std::vector<float> rec_input_tensor(const ocr::image::RgbImage& crop, RecSize size) {
  const ocr::image::RgbImage resized =
      ocr::image::resize_triangle(crop, size.image_width, kRecHeight);
  const std::size_t plane = static_cast<std::size_t>(kRecHeight) * size.tensor_width;
  // Columns right of the image keep 0, which is mid-grey on the -1..1 scale used below.
  std::vector<float> tensor(plane * 3, 0.0f);
  for (std::uint32_t y = 0; y < kRecHeight; ++y) {
    for (std::uint32_t x = 0; x < size.image_width; ++x) {
      const std::uint8_t* px = resized.at(x, y);
      const std::size_t at = static_cast<std::size_t>(y) * size.tensor_width + x;
      for (int c = 0; c < 3; ++c) {
        // Interleaved pixels become three separate planes, one per channel. Byte 0 maps to -1 and
        // 255 to 1.
        tensor[c * plane + at] = (static_cast<float>(px[c]) / 255.0f - 0.5f) * 2.0f;
      }
    }
  }
  return tensor;
}

PipelineResult<std::pair<std::size_t, std::size_t>> rec_logits_size(
    std::span<const std::int64_t> raw, std::size_t data_len, std::size_t label_count) {
  std::vector<std::int64_t> dims(raw.begin(), raw.end());
  // A negative dimension would turn into a huge value when cast to size_t, so it counts as 0.
  for (auto& v : dims) v = std::max<std::int64_t>(v, 0);
  std::size_t t = 0;
  std::size_t c = 0;
  if (dims.size() == 2) {
    t = static_cast<std::size_t>(dims[0]);
    c = static_cast<std::size_t>(dims[1]);
  } else if (dims.size() == 3 && dims[0] == 1) {
    t = static_cast<std::size_t>(dims[1]);
    c = static_cast<std::size_t>(dims[2]);
  } else {
    return std::unexpected(inference_error(
        "rec-output", fmt::format("输出形状异常:{}(期望 [1,T,C])", format_dims(dims))));
  }
  if (c != label_count) {
    return std::unexpected(
        dict_error(fmt::format("字典 {} 行(含 blank/空格)+2 与模型类别数 {} 不符",
                               label_count >= 2 ? label_count - 2 : 0, c)));
  }
  // Dividing instead of multiplying t by c avoids overflow; the test for 0 guards the division.
  if (c != 0 && t > data_len / c) {
    return std::unexpected(
        inference_error("rec-output", fmt::format("logits 元素数 {} < {}*{}", data_len, t, c)));
  }
  return std::pair{t, c};
}

std::string ctc_greedy_decode(std::span<const float> scores, std::size_t t_count, std::size_t c,
                              const std::vector<std::string>& labels) {
  std::string text;
  if (c == 0) return text;
  // No class index equals this start value, so the first step is never taken for a repeat.
  std::size_t previous = std::numeric_limits<std::size_t>::max();
  for (std::size_t t = 0; t < t_count && (t + 1) * c <= scores.size(); ++t) {
    const float* row = &scores[t * c];
    std::size_t best = 0;
    float best_score = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < c; ++k) {
      // The strict comparison gives ties to the lowest index, and a row of NaN stays at 0, the
      // blank.
      if (row[k] > best_score) {
        best_score = row[k];
        best = k;
      }
    }
    const bool repeat = best == previous;
    // Updated before blanks are skipped, so a blank separates equal letters: steps 5, 5, 0, 5 give
    // label 5 twice, while 5, 5, 5 give it once.
    previous = best;
    if (repeat || best == 0) continue;
    if (best < labels.size()) text += labels[best];
  }
  return text;
}

PipelineResult<std::string> recognize_box(const ocr::image::RgbImage& image, const TextBox& box,
                                          const OcrPipeline& pipeline) {
  const ocr::image::RgbImage crop = crop_box(image, box);
  const RecSize size = rec_input_size(crop.width, crop.height);
  // The session reads this buffer in place, so it has to stay alive until the run returns.
  std::vector<float> tensor = rec_input_tensor(crop, size);
  const std::int64_t shape[4] = {1, 3, kRecHeight, size.tensor_width};
  auto out = pipeline.rec_session->run_float(pipeline.rec_input_name, shape, tensor);
  if (!out) return std::unexpected(run_error("rec", out.error()));
  auto tc = rec_logits_size(out->dims, out->data.size(), pipeline.label_table.size());
  if (!tc) return std::unexpected(tc.error());
  // The scores are a view into memory held by `out`, so decoding happens while `out` is in scope.
  return ctc_greedy_decode(out->data, tc->first, tc->second, pipeline.label_table);
}

PipelineResult<std::vector<std::string>> recognize_boxes(const ocr::image::RgbImage& image,
                                                         std::span<const TextBox> boxes,
                                                         const OcrPipeline& pipeline) {
  // A recognition input is small: one thread per box runs it nearly twice as
  // fast as two threads on one box. The runtime's sessions take concurrent runs.
  std::vector<PipelineResult<std::string>> results(boxes.size(), std::string());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic counter hands each index to one thread, so the slots need no lock. After a
    // failure no new box is started; slots left unfilled hold an empty string, but the scan below
    // then returns an error, so these never pass as texts.
    for (std::size_t i = next++; i < boxes.size() && !failed; i = next++) {
      results[i] = recognize_box(image, boxes[i], pipeline);
      if (!results[i]) failed = true;
    }
  };
  {
    // Leaving this block joins the helpers, so all slots are final before they are read.
    std::vector<std::jthread> helpers;
    // With 4 configured workers and 2 boxes, one helper starts beside the calling thread; a
    // setting of 0 still leaves the caller working.
    const std::size_t workers = std::clamp<std::size_t>(pipeline.rec_workers, 1, std::max<std::size_t>(boxes.size(), 1));
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work);
    work();
  }
  std::vector<std::string> texts;
  texts.reserve(boxes.size());
  for (auto& result : results) {
    if (!result) return std::unexpected(std::move(result.error()));
    texts.push_back(std::move(*result));
  }
  return texts;
}

}  // namespace tarvio::ocr::onnx
