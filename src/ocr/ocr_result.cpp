// SPDX-License-Identifier: MIT
#include "ocr/ocr_result.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "ocr/ocr_lines.hpp"

namespace tarvio::ocr {
namespace {

// A float's shortest round-trip text read back as a double, so that 0.1f is
// written "0.1" and not "0.10000000149011612"; 12.0f stays a float, "12.0".
nlohmann::ordered_json coordinate(float value) {
  // Handled before the text round trip, since strtod would read "nan" or "inf" back as the same
  // non-finite value.
  if (!std::isfinite(value)) return nullptr;
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

nlohmann::ordered_json word_json(const OcrWord& word) {
  nlohmann::ordered_json out;
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  out["text"] = word.text;
  out["x"] = coordinate(word.x);
  out["y"] = coordinate(word.y);
  out["w"] = coordinate(word.w);
  out["h"] = coordinate(word.h);
  return out;
}

}  // namespace

OcrResult empty_result(std::string_view engine) { return OcrResult{false, {}, {}, std::string(engine)}; }

// The text is a marker here, not recognised content, so callers have to test `found` before using
// it.
OcrResult timeout_result() { return OcrResult{false, "ocr-timeout", {}, std::string(kEngineNone)}; }

nlohmann::ordered_json to_json(const OcrResult& result) {
  auto lines = nlohmann::ordered_json::array();
  for (const auto& line : result.lines) {
    auto words = nlohmann::ordered_json::array();
    for (const auto& word : line.words) words.push_back(word_json(word));
    nlohmann::ordered_json entry;
    entry["text"] = line.text;
    entry["words"] = std::move(words);
    lines.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["found"] = result.found;
  out["text"] = result.text;
  out["lines"] = std::move(lines);
  out["engine"] = result.engine;
  return out;
}

std::string trimmed(std::string_view text) { return std::string(ocr::onnx::trim_unicode_space(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count
  // as one. A combining mark is a code point of its own and counts separately.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string join_lines(const std::vector<OcrLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    // Comparing addresses, not contents, finds the first line even when texts repeat, which is why
    // the loop must bind by reference.
    if (&line != &lines.front()) text += '\n';
    text += line.text;
  }
  return text;
}

}  // namespace tarvio::ocr
