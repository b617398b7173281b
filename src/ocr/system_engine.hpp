// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_ocr.hpp"
#include "ocr/ocr_image.hpp"
#include "ocr/ocr_types.hpp"

// The system engine road of text recognition: the PNG of a selection is
// prepared for the system recognizer (grey, dark backgrounds turned light,
// small text enlarged, a margin, a layout hint) and its words come back in
// pixels of the PNG. Runs on the OCR worker thread; the preparation is pure.
namespace tarvio::ocr {

struct SystemOcrOutput {
  std::string text;  // the lines' texts joined with "\n"
  std::vector<OcrLine> lines;
};

// The language data for a UI language ("zh-CN", "ja", "de", "es", "en"): its
// own data first, English after it, each only when installed; English alone
// for other languages. Empty when neither is installed.
std::string recognition_languages(std::string_view ui_language, const std::vector<std::string>& installed);

// How the page is handed to the recognizer.
struct PagePlan {
  platform::OcrLayout layout = platform::OcrLayout::Auto;
  std::uint32_t scale = 1;   // 2 enlarges small text
  std::uint32_t margin = 0;  // background added on every side, after scaling
  bool operator==(const PagePlan&) const = default;
};

// Text rows are found from the rows that hold ink (pixels far from the
// background's grey). Plainly one line (one row of text, no taller than
// kMaxLineRows) reads as a single line; anything else goes to the
// recognizer's own page layout analysis, which leaves pictures out. Rows
// lower than kSmallTextRows are enlarged twice.
inline constexpr std::uint32_t kSmallTextRows = 24;
inline constexpr std::uint32_t kMaxLineRows = 64;
PagePlan plan_page(const platform::GreyImage& grey);

// Words the recognizer itself scores below this (0 to 100) may be picture
// noise: what it reads into a picture's texture or an icon. It also scores
// real words this low when they are not of its language (German read with
// English data): such a word is kept, misspelt. A low word is noise only when
// it holds no letter or digit, or when its box is far taller than the text of
// its line (kNoiseHeightRatio times the height of the words scored above the
// bar: of its line, else of the page).
inline constexpr float kMinWordConfidence = 40;
inline constexpr float kNoiseHeightRatio = 1.6F;

// Whether a word is picture noise by the rule above; text_height is the
// reference height (0 when nothing on the page is trusted: then only the
// characters count).
bool is_picture_noise(const platform::SystemOcrWord& word, float text_height);

// Luma of each pixel, inverted when the background (the most common grey) is
// dark, so text is always dark on light.
platform::GreyImage screen_grey(const ocr::image::RgbImage& image);

// The grey image scaled by plan.scale and framed by plan.margin of its
// background.
platform::GreyImage prepare_page(const ocr::image::RgbImage& image, const PagePlan& plan);

// A line's words joined: a space between words, except between two
// ideographic (CJK, kana, hangul) characters.
std::string join_words(const std::vector<OcrWord>& words);

// Boxes from the prepared page back to pixels of the original image; picture
// noise (is_picture_noise) is left out, and lines left without words.
std::vector<OcrLine> lines_in_image(const std::vector<platform::SystemOcrLine>& page_lines, const PagePlan& plan);

// The whole road. Errors are "ocr-engine-unavailable: …", "ocr-decode: …" and
// "ocr-recognize: …".
std::expected<SystemOcrOutput, std::string> recognize_with_system_engine(platform::SystemOcr& engine,
                                                                         std::span<const std::uint8_t> png,
                                                                         std::string_view ui_language);

}  // namespace tarvio::ocr
