// SPDX-License-Identifier: MIT
#include "ocr/system_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "ocr/ocr_result.hpp"

namespace tarvio::ocr {
namespace {

// Reads the text of a PNG with the system's OCR engine. recognize_with_system_engine picks the
// languages, greys the image and lets plan_page measure its rows of ink to choose layout, scale
// and margin; prepare_page then builds the enlarged, framed page that the engine reads.
// lines_in_image maps the words back to input pixels and drops those that look like picture
// texture. Both prepare_page and lines_in_image must get the same plan, or the boxes no longer fit
// the image.
constexpr int kInkContrast = 48;
constexpr std::uint32_t kMinRowHeight = 3;

// Matches by prefix, so "de-AT" gives "deu" and every tag starting with "zh" gives "chi_sim". A
// language not listed reads as English.
std::string_view language_data_for(std::string_view ui_language) {
  if (ui_language.starts_with("zh")) return "chi_sim";
  if (ui_language.starts_with("ja")) return "jpn";
  if (ui_language.starts_with("de")) return "deu";
  if (ui_language.starts_with("es")) return "spa";
  return "eng";
}

bool installed_has(const std::vector<std::string>& installed, std::string_view name) {
  return std::find(installed.begin(), installed.end(), name) != installed.end();
}

// Serves as the estimate of the background shade. On a tie the darker value wins, because
// max_element returns the first maximum.
std::uint8_t most_common(const std::vector<std::uint8_t>& pixels) {
  std::array<std::size_t, 256> counts{};
  for (std::uint8_t v : pixels) ++counts[v];
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Works for text darker or lighter than the background. The limit itself is not ink: on background
// 255, 207 is still background and 206 is ink.
bool is_ink(std::uint8_t value, int background) { return std::abs(value - background) > kInkContrast; }

// Whether column x holds ink in at least 9 of 10 rows.
bool inked_column(const platform::GreyImage& grey, std::uint32_t x, int background) {
  std::size_t inked = 0;
  for (std::uint32_t y = 0; y < grey.height; ++y) inked += is_ink(grey.pixels[std::size_t(y) * grey.width + x], background);
  // Nine tenths in whole numbers: at height 25, 23 inked rows pass (230 >= 225) and 22 do not
  // (220).
  return inked * 10 >= std::size_t(grey.height) * 9;
}

// Heights of the runs of rows that hold ink, runs lower than kMinRowHeight
// (rules, specks) left out. Columns inked from top to bottom at either edge
// (a window edge or a dark desktop caught by a generous selection) are not
// read: they would join every row into one run.
std::vector<std::uint32_t> ink_row_runs(const platform::GreyImage& grey) {
  const int background = most_common(grey.pixels);
  // The columns read are the half-open range from left to right. If trimming uses them all up, no
  // row holds ink and the result is empty.
  std::uint32_t left = 0, right = grey.width;
  while (left < right && inked_column(grey, left, background)) ++left;
  while (right > left && inked_column(grey, right - 1, background)) --right;
  std::vector<std::uint32_t> runs;
  std::uint32_t run = 0;
  // Goes one step past the last row; that step counts as blank and closes a run that touches the
  // bottom edge.
  for (std::uint32_t y = 0; y <= grey.height; ++y) {
    bool ink = false;
    if (y < grey.height) {
      const std::uint8_t* row = grey.pixels.data() + std::size_t(y) * grey.width;
      ink = std::any_of(row + left, row + right, [&](std::uint8_t v) { return is_ink(v, background); });
    }
    if (ink) {
      ++run;
    } else {
      if (run >= kMinRowHeight) runs.push_back(run);
      run = 0;
    }
  }
  return runs;
}

// The ranges reach beyond Han characters to kana, Hangul syllables and full-width forms.
// join_words puts no space between two characters of this set.
bool is_ideographic(std::uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

// The code point of the UTF-8 character that starts at `at` (0 for a stray
// continuation byte or a cut-off sequence).
std::uint32_t code_point_at(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  if (len == 1) return lead;
  // The mask keeps the payload bits of the lead byte, and each further byte adds six. E4 B8 AD:
  // 0xE4 & 0x0F = 4, then 0x138, then 0x4E2D.
  std::uint32_t cp = lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return cp;
}

// Steps back over continuation bytes to the lead byte. The text must not be empty, or size() - 1
// wraps around.
std::uint32_t last_code_point(std::string_view s) {
  std::size_t at = s.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return code_point_at(s, at);
}

// Letters and digits of any script; punctuation, symbols, arrows, shapes and
// dingbats are not.
bool is_letter_or_digit(std::uint32_t cp) {
  if (cp < 0x80) return std::isalnum(static_cast<int>(cp)) != 0;
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;              // Latin-1 signs, × and ÷
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;                       // punctuation .. symbols and arrows
  if (cp >= 0x3000 && cp <= 0x303F) return false;                       // CJK punctuation
  if ((cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20)) return false;  // full-width signs
  return true;
}

bool holds_letter_or_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Continuation bytes are skipped so that each character is tested once, at its lead byte. A
    // cut-off sequence decodes to 0, which is no letter.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (is_letter_or_digit(code_point_at(text, at))) return true;
  }
  return false;
}

bool trusted(const platform::SystemOcrWord& word) { return word.confidence >= kMinWordConfidence; }

// The median height of the trusted words, 0 without any.
float trusted_height(const std::vector<const platform::SystemOcrWord*>& words) {
  std::vector<float> heights;
  for (const auto* word : words) {
    if (trusted(*word)) heights.push_back(word->h);
  }
  if (heights.empty()) return 0;
  // Only the middle element needs its sorted place. With an even count this is the upper of the
  // two middle values: the third smallest of four.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

// A line without a trusted word borrows the height of the whole page, which is itself 0 when no
// word on the page is trusted.
float line_text_height(const platform::SystemOcrLine& line, float page_height) {
  std::vector<const platform::SystemOcrWord*> words;
  for (const auto& word : line.words) words.push_back(&word);
  const float own = trusted_height(words);
  return own > 0 ? own : page_height;
}

platform::GreyImage upscale(const ocr::image::RgbImage& image, std::uint32_t scale) {
  if (scale == 1) return screen_grey(image);
  return screen_grey(ocr::image::resize_triangle(image, image.width * scale, image.height * scale));
}

}  // namespace

// The language of the interface comes first and English second, as in "deu+eng". Data that is not
// installed is left out, so the answer can be empty, which the caller reports as an unavailable
// engine.
std::string recognition_languages(std::string_view ui_language, const std::vector<std::string>& installed) {
  std::vector<std::string_view> chosen;
  const std::string_view own = language_data_for(ui_language);
  if (installed_has(installed, own)) chosen.push_back(own);
  if (own != "eng" && installed_has(installed, "eng")) chosen.push_back("eng");
  std::string out;
  for (auto name : chosen) {
    if (!out.empty()) out += '+';
    out += name;
  }
  return out;
}

// A page without runs of ink keeps the plan's default values.
PagePlan plan_page(const platform::GreyImage& grey) {
  PagePlan plan;
  auto runs = ink_row_runs(grey);
  if (runs.empty()) return plan;
  const std::uint32_t tallest = *std::max_element(runs.begin(), runs.end());
  // Runs at least half as tall as the tallest count as text rows: of 20, 12 and 9, the first two
  // do, so the page is not a single line. A low run, such as a detached accent, does not add a
  // row.
  const auto text_rows = std::count_if(runs.begin(), runs.end(), [&](std::uint32_t h) { return 2 * h >= tallest; });
  // A picture beside or above the text makes one tall run: read as a single
  // line, the picture's texture would come back as words.
  const bool one_line = text_rows == 1 && tallest <= kMaxLineRows;
  plan.layout = one_line ? platform::OcrLayout::SingleLine : platform::OcrLayout::Auto;
  std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
  const std::uint32_t median = runs[runs.size() / 2];
  plan.scale = median < kSmallTextRows ? 2 : 1;
  // Half the median row height, measured after scaling, and at least 8 pixels: a median of 12 at
  // scale 2 gives 12, a median of 10 at scale 1 gives 8 instead of 5.
  plan.margin = std::max<std::uint32_t>(8, median * plan.scale / 2);
  return plan;
}

platform::GreyImage screen_grey(const ocr::image::RgbImage& image) {
  platform::GreyImage grey{image.width, image.height, std::vector<std::uint8_t>(std::size_t(image.width) * image.height)};
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
    const std::uint8_t* px = &image.pixels[i * 3];
    // The weights add up to 1000 and the 500 rounds to nearest, so white gives exactly 255 and no
    // clamp is needed.
    grey.pixels[i] = static_cast<std::uint8_t>((299 * px[0] + 587 * px[1] + 114 * px[2] + 500) / 1000);
  }
  // A mostly dark image is inverted, so the page has a light background whichever theme was
  // captured.
  if (!grey.pixels.empty() && most_common(grey.pixels) < 128) {
    for (auto& v : grey.pixels) v = static_cast<std::uint8_t>(255 - v);
  }
  return grey;
}

platform::GreyImage prepare_page(const ocr::image::RgbImage& image, const PagePlan& plan) {
  platform::GreyImage inner = upscale(image, plan.scale);
  if (plan.margin == 0) return inner;
  const std::uint32_t m = plan.margin;
  platform::GreyImage framed{inner.width + 2 * m, inner.height + 2 * m, {}};
  // The frame takes the page's own background shade, so it adds no edge that could be read as ink.
  // A 100 x 40 image at scale 2 with margin 12 becomes 224 x 104.
  framed.pixels.assign(std::size_t(framed.width) * framed.height, most_common(inner.pixels));
  for (std::uint32_t y = 0; y < inner.height; ++y) {
    std::copy_n(inner.pixels.data() + std::size_t(y) * inner.width, inner.width,
                framed.pixels.data() + std::size_t(y + m) * framed.width + m);
  }
  return framed;
}

std::string join_words(const std::vector<OcrWord>& words) {
  std::string text;
  for (const auto& word : words) {
    const std::string piece = trimmed(word.text);
    if (piece.empty()) continue;
    // The space is dropped only when both neighbours are ideographic: 中 and 文 join as 中文, while 中
    // and A become "中 A". Blank pieces were skipped above, so spaces never double.
    if (!text.empty() && !(is_ideographic(last_code_point(text)) && is_ideographic(code_point_at(piece, 0)))) {
      text += ' ';
    }
    text += piece;
  }
  return text;
}

// A trusted word stays whatever its shape. A doubtful one goes if it holds no letter or digit, or
// if it is much taller than the text around it; without a known text height, the second test is
// left out.
bool is_picture_noise(const platform::SystemOcrWord& word, float text_height) {
  if (trusted(word)) return false;
  if (!holds_letter_or_digit(word.text)) return true;
  return text_height > 0 && word.h > kNoiseHeightRatio * text_height;
}

std::vector<OcrLine> lines_in_image(const std::vector<platform::SystemOcrLine>& page_lines, const PagePlan& plan) {
  const auto scale = static_cast<float>(plan.scale);
  const auto margin = static_cast<float>(plan.margin);
  std::vector<const platform::SystemOcrWord*> page_words;
  for (const auto& page_line : page_lines) {
    for (const auto& word : page_line.words) page_words.push_back(&word);
  }
  // Taken over all lines before the loop, since any line may need it as its fallback.
  const float page_height = trusted_height(page_words);
  std::vector<OcrLine> lines;
  for (const auto& page_line : page_lines) {
    OcrLine line;
    const float text_height = line_text_height(page_line, page_height);
    for (const auto& w : page_line.words) {
      if (is_picture_noise(w, text_height)) continue;
      // Undoes prepare_page in reverse order: the margin was added after scaling, so it comes off
      // first. With margin 12 and scale 2, x = 112 maps to 50; widths and heights are only
      // divided.
      line.words.push_back(OcrWord{w.text, (w.x - margin) / scale, (w.y - margin) / scale, w.w / scale, w.h / scale});
    }
    line.text = join_words(line.words);
    // A line whose words were all noise or blank is dropped.
    if (!line.text.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::expected<SystemOcrOutput, std::string> recognize_with_system_engine(platform::SystemOcr& engine,
                                                                         std::span<const std::uint8_t> png,
                                                                         std::string_view ui_language) {
  const std::string languages = recognition_languages(ui_language, engine.installed_languages());
  if (languages.empty()) {
    return std::unexpected(std::string(
        "ocr-engine-unavailable: no Tesseract language data installed (Debian package tesseract-ocr-eng)"));
  }
  auto image = ocr::image::decode_png(png);
  if (!image) return std::unexpected(fmt::format("ocr-decode: {}", image.error()));
  // An image without pixels is a success with no text, not an error.
  if (image->width == 0 || image->height == 0) return SystemOcrOutput{};
  const PagePlan plan = plan_page(screen_grey(*image));
  auto page = engine.recognize(prepare_page(*image, plan), {languages, plan.layout});
  if (!page) {
    // An engine that cannot be used gets the same prefix as missing language data, so a caller can
    // treat both alike.
    const char* prefix = page.error().code == platform::ErrorCode::Unavailable ? "ocr-engine-unavailable" : "ocr-recognize";
    return std::unexpected(fmt::format("{}: {}", prefix, page.error().message));
  }
  SystemOcrOutput out;
  out.lines = lines_in_image(page->lines, plan);
  out.text = join_lines(out.lines);
  return out;
}

}  // namespace tarvio::ocr
