// SPDX-License-Identifier: MIT
#include "ocr/system_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/system_ocr_fake.hpp"
#include "ocr/ocr_files.hpp"
#include "core/image_data.hpp"
#include "test_support/char_accuracy.hpp"
#include "ocr_test_paths.hpp"

namespace tarvio::ocr {
namespace {

using test_support::ocr::char_accuracy;

using platform::OcrLayout;

TEST(SystemEngineLanguages, TheUiLanguageFirstThenEnglish) {
  const std::vector<std::string> all = {"chi_sim", "deu", "eng", "jpn", "spa"};
  struct Case {
    const char* ui;
    std::vector<std::string> installed;
    const char* expected;
  };
  const Case cases[] = {
      {"zh-CN", all, "chi_sim+eng"}, {"ja", all, "jpn+eng"},  {"de", all, "deu+eng"},
      {"es", all, "spa+eng"},        {"en", all, "eng"},      {"fr", all, "eng"},
      {"de", {"eng"}, "eng"},        {"ja", {"jpn"}, "jpn"},  {"en", {"deu"}, ""},
      {"en", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recognition_languages(c.ui, c.installed), c.expected) << c.ui;
}

// A light page with dark bars standing in for rows of text.
platform::GreyImage page_with_rows(std::uint32_t width, std::vector<std::pair<std::uint32_t, std::uint32_t>> rows,
                                   std::uint32_t height) {
  platform::GreyImage grey{width, height, std::vector<std::uint8_t>(std::size_t(width) * height, 240)};
  for (auto [top, rows_high] : rows) {
    for (std::uint32_t y = top; y < top + rows_high; ++y) {
      std::fill_n(grey.pixels.begin() + std::size_t(y) * width + 5, width / 2, 20);
    }
  }
  return grey;
}

// The page with a dark border `width` pixels wide painted over its edges.
platform::GreyImage framed(platform::GreyImage grey, std::uint32_t width) {
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      if (x < width || y < width || x + width >= grey.width || y + width >= grey.height) {
        grey.pixels[std::size_t(y) * grey.width + x] = 0;
      }
    }
  }
  return grey;
}

TEST(SystemEnginePlan, LayoutAndScaleComeFromTheRowsOfText) {
  struct Case {
    const char* name;
    platform::GreyImage page;
    PagePlan expected;
  };
  const Case cases[] = {
      {"one small row", page_with_rows(200, {{10, 14}}, 40), {OcrLayout::SingleLine, 2, 14}},
      {"one small row and a dot row above", page_with_rows(200, {{4, 3}, {10, 14}}, 40), {OcrLayout::SingleLine, 2, 14}},
      {"three small rows", page_with_rows(200, {{5, 14}, {25, 14}, {45, 14}}, 70), {OcrLayout::Auto, 2, 14}},
      {"two large rows", page_with_rows(400, {{10, 40}, {70, 40}}, 130), {OcrLayout::Auto, 1, 20}},
      {"blank", page_with_rows(50, {}, 20), {OcrLayout::Auto, 1, 0}},
      // A selection reaching past the text window: dark edges all around.
      {"three rows in a dark frame", framed(page_with_rows(200, {{10, 14}, {30, 14}, {50, 14}}, 74), 6),
       {OcrLayout::Auto, 2, 14}},
      // A picture beside the lines joins their rows into one tall run; a
      // picture above a line is a run taller than any line.
      {"one tall run", page_with_rows(300, {{10, 170}}, 190), {OcrLayout::Auto, 1, 85}},
      {"a tall run above a line", page_with_rows(300, {{10, 120}, {140, 16}}, 170), {OcrLayout::Auto, 1, 60}},
      {"one line as tall as a line gets", page_with_rows(600, {{10, 64}}, 84), {OcrLayout::SingleLine, 1, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_page(c.page), c.expected) << c.name;
}

TEST(SystemEnginePlan, DarkBackgroundsAreTurnedLight) {
  ocr::image::RgbImage dark{2, 2, {10, 20, 90, 10, 20, 90, 10, 20, 90, 255, 255, 255}};
  EXPECT_EQ(screen_grey(dark).pixels, (std::vector<std::uint8_t>{230, 230, 230, 0}));
}

TEST(SystemEngineWords, JoinedWithSpacesExceptBetweenIdeographs) {
  auto words = [](std::vector<std::string> texts) {
    std::vector<OcrWord> out;
    for (auto& t : texts) out.push_back({t, 0, 0, 1, 1});
    return out;
  };
  EXPECT_EQ(join_words(words({"Hello", "World"})), "Hello World");
  EXPECT_EQ(join_words(words({"你好", "世界。"})), "你好世界。");
  EXPECT_EQ(join_words(words({"Hello", "世界", "2024"})), "Hello 世界 2024");
  EXPECT_EQ(join_words(words({" ", "a"})), "a");
}

TEST(SystemEngineWords, BoxesAreMappedBackToTheImage) {
  const std::vector<platform::SystemOcrLine> page = {{"ab", {{"ab", 30, 50, 40, 20}}}, {"", {}}};
  const auto lines = lines_in_image(page, {OcrLayout::Block, 2, 10});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (OcrLine{"ab", {{"ab", 10, 20, 20, 10}}}));
}

// Low-scored words are noise only when they look it (measured on Tesseract's
// reading of an avatar beside a line: a 121 px box for two letters in a line
// of 23 px words); a low-scored word of the page's own height and letters is
// a word of another language, kept as read.
TEST(SystemEngineWords, OnlyWordsThatLookLikePictureNoiseAreLeftOut) {
  const std::vector<platform::SystemOcrLine> page = {
      {"oe Anna GroBe", {{"oe", 0, 0, 121, 121, 0}, {"Anna", 140, 50, 69, 21, 97}, {"GroBe", 220, 48, 84, 23, 0}}},
      {"StraBe : ~~", {{"StraBe", 0, 90, 86, 23, 8}, {":", 100, 90, 6, 23, 12}, {"~~", 120, 95, 20, 8, 3}}},
      // Nothing trusted on this line: the page's trusted words measure it.
      {"Ubermorgen ©", {{"Ubermorgen", 0, 130, 175, 30, 30}, {"ae", 190, 120, 60, 60, 20}}},
      {"- |", {{"-", 0, 170, 9, 3, 5}, {"|", 20, 160, 3, 30, 9}}},
  };
  const auto lines = lines_in_image(page, {OcrLayout::Auto, 1, 0});
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Anna GroBe", "StraBe", "Ubermorgen"}));
}

TEST(SystemEngineWords, NoiseRuleByCase) {
  struct Case {
    platform::SystemOcrWord word;
    float text_height;
    bool noise;
  };
  const Case cases[] = {
      {{"Gro&e", 0, 0, 84, 23, 0}, 23, false},             // a real word the data does not know
      {{"Größe", 0, 0, 84, 35, 10}, 23, false},            // ascenders and umlauts: still text height
      {{"oS", 0, 0, 125, 129, 4}, 23, true},              // a picture read as letters
      {{"oS", 0, 0, 125, 129, 80}, 23, false},            // scored high: the recognizer's word stands
      {{"—", 0, 0, 20, 3, 30}, 23, true},                 // no letter or digit
      {{"今天", 0, 0, 40, 20, 5}, 20, false},              // CJK letters count
      {{"12", 0, 0, 14, 20, 5}, 0, false},                // nothing trusted to measure by
      {{"ae", 0, 0, 60, 60, 5}, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_picture_noise(c.word, c.text_height), c.noise) << c.word.text;
}

std::vector<std::uint8_t> fixture_png(const char* name) {
  auto bytes = ocr::files::read_whole_file(test_support::ocr::fixture(name));
  EXPECT_TRUE(bytes) << name;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

TEST(SystemEngineErrors, EachStepHasItsPrefix) {
  platform::fake::FakeSystemOcr engine;
  engine.languages = {};
  const auto png = fixture_png("en_two_lines.png");
  auto missing = recognize_with_system_engine(engine, png, "en");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("ocr-engine-unavailable: ")) << missing.error();
  EXPECT_TRUE(engine.requests.empty());

  engine.languages = {"eng"};
  const std::vector<std::uint8_t> not_png = {'n', 'o', 't'};
  auto bad = recognize_with_system_engine(engine, not_png, "en");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("ocr-decode: ")) << bad.error();

  engine.answer = platform::fail(platform::ErrorCode::Failed, "recognition failed");
  EXPECT_EQ(recognize_with_system_engine(engine, png, "en").error(), "ocr-recognize: recognition failed");
  engine.answer = platform::fail(platform::ErrorCode::Unavailable, "cannot load jpn");
  EXPECT_EQ(recognize_with_system_engine(engine, png, "ja").error(), "ocr-engine-unavailable: cannot load jpn");
}

// The real engine on rendered screen text (Noto and DejaVu fonts at 96 dpi).
// Needs the Debian packages tesseract-ocr-eng and tesseract-ocr-chi-sim.
TEST(SystemEngineTesseract, ReadsRenderedScreenText) {
  const auto installed = platform::system_ocr().installed_languages();
  for (const char* needed : {"eng", "chi_sim"}) {
    ASSERT_TRUE(std::find(installed.begin(), installed.end(), needed) != installed.end())
        << "Tesseract language data " << needed << " missing: install the Debian package tesseract-ocr-"
        << (std::string(needed) == "eng" ? "eng" : "chi-sim");
  }
  struct Case {
    const char* file;
    const char* ui;
    const char* expected;
    std::size_t lines;
    float text_left = 0;  // where the text starts in the picture
    double accuracy = 0.95;
  };
  const Case cases[] = {
      {"en_two_lines.png", "en",
       "The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs 1234.", 2},
      {"zh_line.png", "zh-CN", "今天天气很好，我们一起去公园散步。", 1},
      {"en_on_blue.png", "en", "Settings saved to your profile\nReload the page to apply changes", 2},
      // A photo-like picture beside five lines, as on a web page.
      {"picture_and_text.png", "en",
       "Mountain lakes in early summer\nThe trail starts at the old mill\nWalking time is about three hours\n"
       "Bring water and a warm jacket\nDogs are welcome on a short lead",
       5, 200},
      // German under an English interface: read with English data, its
      // umlauts and ß come back misspelt, never left out.
      {"de_lines.png", "en",
       "Die Größe der Tür wurde geändert.\nÜbermorgen kommt der Techniker vorbei.\n"
       "Bitte prüfen Sie Straße und Hausnummer.\nVielen Dank für Ihre Geduld!",
       4, 12, 0.90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto png = fixture_png(c.file);
    auto out = recognize_with_system_engine(platform::system_ocr(), png, c.ui);
    ASSERT_TRUE(out) << out.error();
    const double accuracy = char_accuracy(c.expected, out->text);
    std::printf("[ accuracy ] %s: %.1f %% (%s)\n", c.file, accuracy * 100, out->text.c_str());
    EXPECT_GE(accuracy, c.accuracy) << out->text;
    EXPECT_EQ(out->lines.size(), c.lines);
    // Boxes are in the PNG's pixels: inside the image, first word near the left margin.
    auto image = ocr::image::decode_png(png);
    for (const auto& line : out->lines) {
      for (const auto& w : line.words) {
        EXPECT_GE(w.x, 0);
        EXPECT_GE(w.y, 0);
        EXPECT_LE(w.x + w.w, float(image->width) + 1);
        EXPECT_LE(w.y + w.h, float(image->height) + 1);
      }
    }
    ASSERT_FALSE(out->lines.empty());
    EXPECT_GE(out->lines[0].words.at(0).x, c.text_left - 5);
    EXPECT_LT(out->lines[0].words.at(0).x, c.text_left + 12);
  }
}

}  // namespace
}  // namespace tarvio::ocr
