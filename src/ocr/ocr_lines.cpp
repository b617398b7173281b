// SPDX-License-Identifier: MIT
#include "ocr/ocr_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/utf8.hpp"

namespace tarvio::ocr::onnx {
namespace {

// A line under assembly.
struct LineGroup {
  // In order of vertical centre until assemble_lines sorts them by x.
  std::vector<ocr::OcrWord> words;
  // Running mean of the words' vertical centres.
  float centre_y = 0;
  float top = 0;
  // The tallest word's height, not the extent of the group; it sets the tolerance in place_word.
  float height = 0;
  // A tall group holds exactly one word and accepts no other.
  bool tall = false;
};

void sort_lines_by_top(std::vector<LineGroup>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const LineGroup& a, const LineGroup& b) { return a.top < b.top; });
}

// Decides where line_text puts a space: "foo" and "12" become "foo 12", while a Chinese piece next
// to either is joined directly.
bool is_join_char(char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  return c == '%' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// Multi-byte UTF-8 characters end and start with bytes ≥ 0x80, which are never
// join characters, so a byte test is a character test here.
std::string line_text(const std::vector<ocr::OcrWord>& words) {
  std::string text;
  for (const auto& word : words) {
    // The piece is a view into the word, so the word itself keeps its untrimmed text.
    const std::string_view piece = trim_unicode_space(word.text);
    if (piece.empty()) continue;
    if (!text.empty() && is_join_char(text.back()) && is_join_char(piece.front())) {
      text += ' ';
    }
    text += piece;
  }
  return text;
}

// Joins the first group that fits, in order of creation, not the nearest one. The running mean
// depends on arrival order, so assemble_lines sorts by centre beforehand.
void place_word(std::vector<LineGroup>& groups, ocr::OcrWord word) {
  const float cy = word.y + word.h * 0.5f;
  // A box 20 wide and 30 high already counts as tall. Zero width skips this test and goes through
  // normal grouping.
  if (word.w > 0 && word.h >= 1.5f * word.w) {
    groups.push_back(LineGroup{{}, cy, word.y, word.h, true});
    groups.back().words.push_back(std::move(word));
    return;
  }
  for (auto& group : groups) {
    if (group.tall) continue;
    // With heights 20 and 24 the limit is 12: a centre 11 away joins, one exactly 12 away does
    // not.
    if (std::abs(cy - group.centre_y) < std::max(group.height, word.h) * 0.5f) {
      const auto n = static_cast<float>(group.words.size());
      // Uses the word count from before the push: one word at 100 joined by one at 110 gives 105.
      group.centre_y = (group.centre_y * n + cy) / (n + 1);
      group.height = std::max(group.height, word.h);
      group.top = std::min(group.top, word.y);
      group.words.push_back(std::move(word));
      return;
    }
  }
  groups.push_back(LineGroup{{}, cy, word.y, word.h, false});
  groups.back().words.push_back(std::move(word));
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the character starting at `i`; answers its code point and length.
// Malformed bytes count as one non-space character.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto decoded = platform::decode_utf8(s.substr(i), platform::Utf8Rule::Shape);
  // Length 1 keeps the trimming loops moving, and U+FFFD is not white space, so trimming stops at
  // malformed bytes.
  if (decoded.length == 0) return {0xFFFD, 1};
  return {decoded.scalar, decoded.length};
}

// Start of the character that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Needs end > 0. The loop steps back over at most three continuation bytes, as a UTF-8 character
  // has at most four bytes.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

void sort_words_by_center_y(std::vector<ocr::OcrWord>& words) {
  std::stable_sort(words.begin(), words.end(), [](const ocr::OcrWord& a, const ocr::OcrWord& b) {
    return a.y + a.h * 0.5f < b.y + b.h * 0.5f;
  });
}

void sort_words_by_x(std::vector<ocr::OcrWord>& words) {
  std::stable_sort(words.begin(), words.end(),
                   [](const ocr::OcrWord& a, const ocr::OcrWord& b) { return a.x < b.x; });
}

// Three sorts with separate jobs: centre order feeds the grouping, top order ranks the lines, x
// order arranges the words within a line.
std::vector<ocr::OcrLine> assemble_lines(std::vector<ocr::OcrWord> words) {
  sort_words_by_center_y(words);
  std::vector<LineGroup> groups;
  for (auto& word : words) place_word(groups, std::move(word));
  sort_lines_by_top(groups);
  std::vector<ocr::OcrLine> lines;
  lines.reserve(groups.size());
  for (auto& group : groups) {
    sort_words_by_x(group.words);
    // The text must be built before the words are moved into the result.
    std::string text = line_text(group.words);
    lines.push_back(ocr::OcrLine{std::move(text), std::move(group.words)});
  }
  return lines;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = decode_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    auto [cp, len] = decode_at(text, start);
    // The decoded character has to end exactly at `end`; if it does not, stray continuation bytes
    // follow it and stay in the text.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  // For text of white space only, begin has reached the end and the view is empty. The view points
  // into the caller's memory.
  return text.substr(begin, end - begin);
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control-character
    // test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tarvio::ocr::onnx
