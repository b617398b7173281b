// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The records that text recognition hands between the pipeline, the model store
// and the OCR job. Plain data, any thread.
namespace tarvio::ocr {

// One recognised word; the box is in pixels of the OCR input image, origin top
// left, y growing downwards.
struct OcrWord {
  std::string text;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const OcrWord&) const = default;
};

// One line of text with its words left to right.
struct OcrLine {
  std::string text;
  std::vector<OcrWord> words;
  bool operator==(const OcrLine&) const = default;
};

// The verified model files the job collects from the model store; the pipeline
// uses det, rec and dict (cls is downloaded but not loaded).
struct OcrModelPaths {
  std::filesystem::path det;
  std::filesystem::path rec;
  std::filesystem::path cls;
  std::filesystem::path dict;
};

}  // namespace tarvio::ocr
