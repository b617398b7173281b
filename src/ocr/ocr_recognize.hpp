// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/ocr_detect.hpp"

// Recognition of one detected box: crop, upright, size to height 48, run,
// and greedy CTC decoding.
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

// T and C from the recognition output's shape and the label check.
PipelineResult<std::pair<std::size_t, std::size_t>> rec_logits_size(
    std::span<const std::int64_t> dims, std::size_t data_len, std::size_t label_count);

std::string ctc_greedy_decode(std::span<const float> scores, std::size_t t, std::size_t c,
                              const std::vector<std::string>& labels);

PipelineResult<std::string> recognize_box(const ocr::image::RgbImage& image, const TextBox& box,
                                          const OcrPipeline& pipeline);

// The texts of all boxes, in the order of `boxes`: each box runs alone, as in
// recognize_box, on `pipeline.rec_workers` threads at once (the calling thread
// is one of them). The first failing box in that order answers the error.
PipelineResult<std::vector<std::string>> recognize_boxes(const ocr::image::RgbImage& image,
                                                         std::span<const TextBox> boxes,
                                                         const OcrPipeline& pipeline);

}  // namespace tarvio::ocr::onnx
