// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocr/ocr_types.hpp"

// The answer of one text recognition and its JSON form for the pages. Plain
// data and pure functions; any thread.
namespace tarvio::ocr {

inline constexpr std::string_view kEnginePpocr = "ppocrv5";
inline constexpr std::string_view kEngineSystem = "system";
inline constexpr std::string_view kEngineNone = "none";

struct OcrResult {
  bool found = false;  // true exactly when text is not empty
  std::string text;    // trimmed; a marker such as "ocr-timeout" when not found
  std::vector<OcrLine> lines;
  std::string engine = std::string(kEngineNone);
  bool operator==(const OcrResult&) const = default;
};

// Nothing found by `engine`.
OcrResult empty_result(std::string_view engine);

// The answer when the worker gave no result in time.
OcrResult timeout_result();

// {"found", "text", "lines": [{"text", "words": [{"text", "x", "y", "w", "h"}]}],
// "engine"} in this order. Each coordinate is the shortest decimal that reads
// back as the same 32-bit float; NaN and infinities are null.
nlohmann::ordered_json to_json(const OcrResult& result);

// The text with the Unicode White_Space characters removed at both ends.
std::string trimmed(std::string_view text);

// The number of Unicode characters of UTF-8 text.
std::size_t char_count(std::string_view text);

// Line texts joined with "\n".
std::string join_lines(const std::vector<OcrLine>& lines);

}  // namespace tarvio::ocr
