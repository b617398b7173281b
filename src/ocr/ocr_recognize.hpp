// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/ocr_detect.hpp"

// Recognition of detected boxes: crop, upright, size to height 48, run (alone or
// batched with boxes of the same tensor width), and greedy CTC decoding.
namespace tarvio::ocr::onnx {

inline constexpr std::uint32_t kRecHeight = 48;

// The box's pixels, turned upright when tall (height ≥ 1.5 × width).
ocr::image::RgbImage crop_box(const ocr::image::RgbImage& image, const TextBox& box);

struct RecSize {
  std::uint32_t tensor_width = 0;  // Wt
  std::uint32_t image_width = 0;   // Rw
  bool operator==(const RecSize&) const = default;
};

// Tensor and resized-image widths for a crop of width × height.
RecSize rec_input_size(std::uint32_t width, std::uint32_t height);

// The [1, 3, 48, Wt] input for an upright crop.
std::vector<float> rec_input_tensor(const ocr::image::RgbImage& crop, RecSize size);
// The same input written into one item of a batch: 3 × 48 × Wt floats, zeroed.
void fill_rec_input(const ocr::image::RgbImage& crop, RecSize size, std::span<float> item);

// T and C from the recognition output's shape and the label check.
PipelineResult<std::pair<std::size_t, std::size_t>> rec_logits_size(
    std::span<const std::int64_t> dims, std::size_t data_len, std::size_t label_count,
    std::size_t batch = 1);

std::string ctc_greedy_decode(std::span<const float> scores, std::size_t t, std::size_t c,
                              const std::vector<std::string>& labels);

PipelineResult<std::string> recognize_box(const ocr::image::RgbImage& image, const TextBox& box,
                                          const OcrPipeline& pipeline);

// Boxes whose inputs have the same tensor width run together, at most
// kMaxRecBatch of them and kMaxRecBatchColumns tensor columns per run. Each item
// is the very input a single run would get (same width, same zero padding), so
// the texts are those of recognize_box; one run per box cost most of the time
// of a dense screen.
inline constexpr std::size_t kMaxRecBatch = 16;
inline constexpr std::size_t kMaxRecBatchColumns = 16 * 320;

// Indexes into `sizes`, grouped into runs: by tensor width, in detection order
// within each width.
std::vector<std::vector<std::size_t>> rec_batches(std::span<const RecSize> sizes);

// The texts of all boxes, in the order of `boxes`.
PipelineResult<std::vector<std::string>> recognize_boxes(const ocr::image::RgbImage& image,
                                                         std::span<const TextBox> boxes,
                                                         const OcrPipeline& pipeline);

}  // namespace tarvio::ocr::onnx
