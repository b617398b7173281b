// SPDX-License-Identifier: MIT
#include "cli/cli_args.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvio::cli;

// The expected outcome is a whole value: no command, an error with its exact text, or a command
// with all its fields. A changed default or message therefore shows up as a mismatch.
struct Case {
  std::vector<std::string> args;  // program path first
  ParseOutcome expected;
};

// The defaults are what a bare "snip" must parse to: no rectangle, "png", no output path, no
// quality, no clipboard. An absent output and an empty one are different values, which the row
// with --out "" relies on.
Snip snip_with(std::optional<SnipRect> rect = {}, std::string format = "png", std::optional<std::string> out = {},
               std::optional<std::uint8_t> quality = {}, bool clipboard = false) {
  // The values are matched to the members of Snip by position, so a new or moved member has to be
  // followed here.
  return Snip{rect, std::move(format), std::move(out), quality, clipboard};
}

ParseError error(std::string text) { return ParseError{std::move(text)}; }

// The value is quoted exactly as typed. For "1,2,3,4," the trailing comma must still be in the
// message, so a parser that trims or rebuilds the text fails the row.
std::string rect_error(const std::string& value) {
  return "--rect 需要格式 x,y,w,h(数字),收到:「" + value + "」";
}
// One text serves both for words that are no whole number, such as "9.5", and for numbers out of
// range. 300 is worth keeping as a row: cut to eight bits before the range check it would become
// 44 and pass.
std::string quality_error(const std::string& value) { return "--quality 需要 1-100 的整数,收到:「" + value + "」"; }

// Rectangle numbers are rounded with halves away from zero, then x and y are raised to at least 0
// and the sizes to at least 1: "-5,-0.4,0.2,2.5" becomes 0, 0, 1, 3. Finite values beyond 64 bits,
// such as 9.3e18, stop at INT64_MAX, while 1e400, inf, nan and hexadecimal are refused. Spaces
// around a number are dropped, the wide U+3000 included, though --quality accepts none.
TEST(CliArgs, ParseArgsTable) {
  // An option takes the next word whatever it looks like, so "--out --clipboard" names a file and
  // leaves the clipboard off. A repeated --rect replaces the earlier one, and unknown words after
  // snip are skipped. Errors come in the order of reading: a bad --rect is reported before a
  // --quality without a value. For settings set the key is looked up before the value, so "--value
  // --key" complains about --key, which has nothing after it.
  const std::vector<Case> cases = {
      {{"tarvio"}, NoCommand{}},
      {{}, NoCommand{}},
      {{"tarvio", "--cli"}, error("--cli 需要一个子命令")},
      {{"tarvio", "--cli", "snip"}, CliCommand{snip_with()}},
      {{"tarvio", "--cli", "settings", "get"}, CliCommand{SettingsGet{}}},
      {{"tarvio", "snip"}, CliCommand{snip_with()}},
      {{"tarvio", "Snip"}, error("未知子命令: Snip")},
      {{"tarvio", "bogus"}, error("未知子命令: bogus")},
      {{"tarvio", "snip", "extra", "--clipboard"}, CliCommand{snip_with({}, "png", {}, {}, true)}},
      {{"tarvio", "snip", "--rect", "10,20,300,200", "--rect", "0,0,1,1"}, CliCommand{snip_with(SnipRect{0, 0, 1, 1})}},
      {{"tarvio", "snip", "--rect", "-5,-0.4,0.2,2.5"}, CliCommand{snip_with(SnipRect{0, 0, 1, 3})}},
      {{"tarvio", "snip", "--rect", "1, 2 ,3 ,4"}, CliCommand{snip_with(SnipRect{1, 2, 3, 4})}},
      {{"tarvio", "snip", "--rect", "\u30001.5\u3000,2,3,4"}, CliCommand{snip_with(SnipRect{2, 2, 3, 4})}},
      {{"tarvio", "snip", "--rect", "0,0,1e300,9.3e18"},
       CliCommand{snip_with(SnipRect{0, 0, INT64_MAX, INT64_MAX})}},
      {{"tarvio", "snip", "--rect", "1,2,3"}, error(rect_error("1,2,3"))},
      {{"tarvio", "snip", "--rect", "1,2,3,4,"}, error(rect_error("1,2,3,4,"))},
      {{"tarvio", "snip", "--rect", "1,2,,4"}, error(rect_error("1,2,,4"))},
      {{"tarvio", "snip", "--rect", "abc"}, error(rect_error("abc"))},
      {{"tarvio", "snip", "--rect", "1,2,3,1e400"}, error(rect_error("1,2,3,1e400"))},
      {{"tarvio", "snip", "--rect", "1,2,3,inf"}, error(rect_error("1,2,3,inf"))},
      {{"tarvio", "snip", "--rect", "1,2,3,nan"}, error(rect_error("1,2,3,nan"))},
      {{"tarvio", "snip", "--rect", "0x1,2,3,4"}, error(rect_error("0x1,2,3,4"))},
      {{"tarvio", "snip", "--rect", ".5,2.,+3,4e0"}, CliCommand{snip_with(SnipRect{1, 2, 3, 4})}},
      {{"tarvio", "snip", "--rect"}, error("--rect 需要一个值")},
      {{"tarvio", "snip", "--rect", "bad", "--quality"}, error(rect_error("bad"))},
      {{"tarvio", "snip", "--out"}, error("--out 需要一个值")},
      {{"tarvio", "snip", "--format"}, error("--format 需要一个值")},
      {{"tarvio", "snip", "--quality"}, error("--quality 需要一个值")},
      {{"tarvio", "snip", "--out", "--clipboard"}, CliCommand{snip_with({}, "png", "--clipboard")}},
      {{"tarvio", "snip", "--out", ""}, CliCommand{snip_with({}, "png", "")}},
      {{"tarvio", "snip", "--out=x.png", "--Out", "y"}, CliCommand{snip_with()}},
      {{"tarvio", "snip", "--format", "JPG"}, CliCommand{snip_with({}, "JPG")}},
      {{"tarvio", "snip", "--quality", "+7"}, CliCommand{snip_with({}, "png", {}, 7)}},
      {{"tarvio", "snip", "--quality", "007"}, CliCommand{snip_with({}, "png", {}, 7)}},
      {{"tarvio", "snip", "--quality", "100"}, CliCommand{snip_with({}, "png", {}, 100)}},
      {{"tarvio", "snip", "--quality", "0"}, error(quality_error("0"))},
      {{"tarvio", "snip", "--quality", "300"}, error(quality_error("300"))},
      {{"tarvio", "snip", "--quality", "-5"}, error(quality_error("-5"))},
      {{"tarvio", "snip", "--quality", "+"}, error(quality_error("+"))},
      {{"tarvio", "snip", "--quality", ""}, error(quality_error(""))},
      {{"tarvio", "snip", "--quality", "9.5"}, error(quality_error("9.5"))},
      {{"tarvio", "snip", "--quality", " 9"}, error(quality_error(" 9"))},
      {{"tarvio", "settings"}, error("settings 需要 get 或 set 子命令")},
      {{"tarvio", "settings", "Get"}, error("settings 需要 get 或 set 子命令")},
      {{"tarvio", "settings", "get", "x"}, CliCommand{SettingsGet{}}},
      {{"tarvio", "settings", "set", "--value", "5", "--key", "output.jpegQuality"},
       CliCommand{SettingsSet{"output.jpegQuality", "5"}}},
      {{"tarvio", "settings", "set", "--key", "a"}, error("--value 需要一个值")},
      {{"tarvio", "settings", "set", "--value", "1"}, error("--key 需要一个值")},
      {{"tarvio", "settings", "set", "--value", "--key"}, error("--key 需要一个值")},
      {{"tarvio", "settings", "set", "--key", "", "--value", ""}, CliCommand{SettingsSet{"", ""}}},
      {{"tarvio", "pin"}, CliCommand{Pin{}}},
      {{"tarvio", "pin", "--all"}, CliCommand{Pin{}}},
      {{"tarvio", "pin", "x.png", "extra"}, CliCommand{Pin{"x.png"}}},
      {{"tarvio", "pin", "-"}, CliCommand{Pin{"-"}}},
      {{"tarvio", "pin", ""}, CliCommand{Pin{""}}},
      {{"tarvio", "unpin"}, error("unpin 需要 --all(单图 unpin 暂不支持)")},
      {{"tarvio", "unpin", "3"}, error("unpin 需要 --all(单图 unpin 暂不支持)")},
      {{"tarvio", "unpin", "foo", "--all"}, CliCommand{UnpinAll{}}},
      {{"tarvio", "auth"}, CliCommand{Auth{"status"}}},
      {{"tarvio", "auth", "--help"}, CliCommand{Auth{"--help"}}},
      {{"tarvio", "auth", ""}, CliCommand{Auth{""}}},
      {{"tarvio", "auth", "login", "x"}, CliCommand{Auth{"login"}}},
      {{"tarvio", "help", "me"}, CliCommand{Help{}}},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets keep empty words and inner spaces visible: a pin with an empty path prints as
    // [tarvio][pin][].
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(parse_args(c.args), c.expected) << joined;
  }
}

// A "--cli" counts only as the first word after the program path: one
// further on may come from a link or a file name, never from the user.
TEST(CliArgs, ForwardedArgumentsHonourCliOnlyFirst) {
  // ParseOutcome is spelled out because EXPECT_EQ compares the two sides without converting a bare
  // command or error first.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "--cli", "pin", "a.png"}), ParseOutcome{CliCommand{Pin{"a.png"}}});
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "--cli"}), ParseOutcome{error("--cli 需要一个子命令")});
  // The word in front of "--cli" is itself read as the subcommand and refused, so the pin behind
  // it is not carried out.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "--minimized", "--cli", "pin", "a.png"}),
            ParseOutcome{error("未知子命令: --minimized")});
  // The error names the first word alone; the words behind the link are neither run nor reported.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "tarvio://x", "--cli", "pin"}), ParseOutcome{error("未知子命令: tarvio://x")});
  // With the separators inside one argument the whole text comes back in the error, which shows
  // that it was not split.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "tarvio://x|--cli|pin"}),
            ParseOutcome{error("未知子命令: tarvio://x|--cli|pin")});
  // "--cli" is optional for forwarded words too.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "unpin", "--all"}), ParseOutcome{CliCommand{UnpinAll{}}});
  // A program path alone is no error but the absence of a command, unlike a "--cli" with nothing
  // after it.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app"}), ParseOutcome{NoCommand{}});
  // A plain link is no command for this parser either, so a caller has to deal with links
  // separately.
  EXPECT_EQ(parse_forwarded_args({"tarvio_app", "tarvio://auth/callback?code=1"}),
            ParseOutcome{error("未知子命令: tarvio://auth/callback?code=1")});
}

TEST(CliArgs, OptionLookupsSearchTheWholeList) {
  // The list starts at the subcommand, without the program path, so positions count from
  // "settings" as 0. "--key" stands at 3 and 4, and the one at 3 is also the word that follows
  // "--value".
  const std::vector<std::string> words = {"settings", "set", "--value", "--key", "--key", "k"};
  // The first match wins and its own position is returned, not that of its value. The key would
  // thus be word 4, the second "--key", and "k" goes unused.
  EXPECT_EQ(find_key_option(words), 3u);
  // The lookups do not mark words as taken: the value after position 2 is word 3, the same word
  // that the key lookup found.
  EXPECT_EQ(find_value_option(words), 2u);
  // A missing option gives no position at all, so callers must test the result before adding one
  // to reach the value.
  EXPECT_EQ(find_key_option({"settings", "set"}), std::nullopt);
}

}  // namespace
