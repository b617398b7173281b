// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// An 8-bit grey image, row by row without padding. The caller owns the pixels.
struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// How the recognizer should read the page: one text line, a block of lines,
// or its own page layout analysis (blocks, columns, pictures left out).
enum class OcrLayout { SingleLine, Block, Auto };

struct SystemOcrRequest {
  // Language data names joined by "+", most important first ("chi_sim+eng").
  std::string languages;
  OcrLayout layout = OcrLayout::Block;
};

// One recognised word; box in pixels of the recognised image, origin top left.
struct SystemOcrWord {
  std::string text;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  // The recognizer's own confidence in the word, 0 to 100 (100 when it gives
  // none): what it reads in a picture's texture scores low.
  float confidence = 100;
};

struct SystemOcrLine {
  std::string text;
  std::vector<SystemOcrWord> words;
};

struct SystemOcrPage {
  std::string text;  // the recognizer's whole text
  std::vector<SystemOcrLine> lines;
};

// The operating system's text recognizer (Tesseract on Linux). Calls may run
// at the same time on several threads; each call uses an engine of its own.
class SystemOcr {
 public:
  virtual ~SystemOcr() = default;

  // The language data names that can be recognised ("eng", "deu", …), sorted.
  // Cheap: reads a folder listing, starts no engine. Any thread.
  virtual std::vector<std::string> installed_languages() = 0;

  // Recognises the image; blocks. Any thread. Errors: Unavailable when the
  // engine cannot start with those languages, Failed when recognition fails.
  // Messages are the engine's own, without a prefix.
  virtual Result<SystemOcrPage> recognize(const GreyImage& image, const SystemOcrRequest& request) = 0;
};

// The process-wide recognizer; it keeps started engines for reuse. Any thread.
SystemOcr& system_ocr();

}  // namespace platform
