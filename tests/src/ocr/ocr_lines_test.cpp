// SPDX-License-Identifier: MIT
#include "ocr/ocr_lines.hpp"

#include <gtest/gtest.h>

namespace tarvio::ocr::onnx {
namespace {

using ocr::OcrWord;

std::vector<std::string> texts(const std::vector<ocr::OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

TEST(AssembleLines, JoinsWithASpaceOnlyBetweenJoinCharacters) {
  struct Case {
    std::string left, right, joined;
  };
  const Case cases[] = {
      {"你好", "World", "你好World"},  // CJK then Latin: no space
      {"Hello", "World", "Hello World"},
      {"123", "abc", "123 abc"},
      {"Hello,", "World", "Hello,World"},  // comma is not a join character
      {"50", "%", "50 %"},
      {"a/b", "c:d", "a/b c:d"},
      {"end。", "Next", "end。Next"},
      {"  padded ", "\u3000word", "padded word"},  // words are trimmed first
      {"x", " ", "x"},                             // a blank word adds nothing
  };
  for (const auto& c : cases) {
    const auto lines =
        assemble_lines({OcrWord{c.right, 60, 0, 40, 20}, OcrWord{c.left, 0, 0, 50, 20}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.joined) << c.left << " + " << c.right;
    EXPECT_EQ(lines[0].words[0].text, c.left);  // words keep their decoded text, x order
  }
}

TEST(AssembleLines, TallWordStaysAloneOnItsLine) {
  const auto lines = assemble_lines(
      {OcrWord{"A", 0, 0, 50, 40}, OcrWord{"T", 60, 0, 10, 40}, OcrWord{"B", 80, 0, 50, 40}});
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"A B", "T"}));
}

TEST(AssembleLines, FirstMatchingGroupWinsEvenWhenALaterOneIsCloser) {
  // Groups by centre: G1 at 10 (height 20), G2 at 21 (height 4, too far from
  // G1). The word at 22 (height 30) is within 15 of G1 and 1 of G2; G1 came first.
  const auto lines = assemble_lines(
      {OcrWord{"g1", 0, 0, 30, 20}, OcrWord{"g2", 100, 19, 30, 4}, OcrWord{"w", 200, 7, 100, 30}});
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"g1 w", "g2"}));
}

TEST(AssembleLines, WordsBeyondHalfTheHeightStartANewLine) {
  const auto lines = assemble_lines({OcrWord{"a", 0, 0, 30, 20}, OcrWord{"b", 40, 10, 30, 20}});
  EXPECT_EQ(lines.size(), 2u);  // centres 10 and 20: |10| is not < 10
  const auto joined = assemble_lines({OcrWord{"a", 0, 0, 30, 20}, OcrWord{"b", 40, 9.9f, 30, 20}});
  EXPECT_EQ(texts(joined), (std::vector<std::string>{"a b"}));
}

TEST(AssembleLines, LinesAreOrderedByTopNotCentre) {
  // The tall word's line has top 0 and centre 50; the other top 10, centre 15.
  const auto lines =
      assemble_lines({OcrWord{"tall", 300, 0, 10, 100}, OcrWord{"short", 0, 10, 200, 10}});
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"tall", "short"}));
}

TEST(AssembleLines, EmptyInputGivesNoLines) { EXPECT_TRUE(assemble_lines({}).empty()); }

TEST(TrimUnicodeSpace, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\u00a0\u3000文字\u2003\n"), "文字");
  EXPECT_EQ(trim_unicode_space("\u200bzero width"), "\u200bzero width");  // not White_Space
  EXPECT_EQ(trim_unicode_space("\u3000\u3000"), "");
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
}

TEST(QuotedLiteral, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_literal("a\"b\\c\n文\x01"), "\"a\\\"b\\\\c\\n文\\u{1}\"");
}

}  // namespace
}  // namespace tarvio::ocr::onnx
