// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_types.hpp"

// Grouping recognised words into lines in reading order, and the text helpers
// text recognition shares. Pure functions, any thread.
namespace tarvio::ocr::onnx {

std::vector<ocr::OcrLine> assemble_lines(std::vector<ocr::OcrWord> words);

// Stable ascending sorts on a float key.
void sort_words_by_center_y(std::vector<ocr::OcrWord>& words);
void sort_words_by_x(std::vector<ocr::OcrWord>& words);

// Trims the Unicode White_Space characters at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// The text as a double-quoted literal with quotes, backslashes and control
// characters escaped (debug output).
std::string quoted_literal(std::string_view text);

}  // namespace tarvio::ocr::onnx
