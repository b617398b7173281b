// SPDX-License-Identifier: MIT
#include "cli/cli_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <cctype>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace tarvio::cli {
namespace {

// Turns command line words into a typed command or an error text for the user. parse_args strips
// the program path and an optional leading "--cli", then parse_command picks a reader by the first
// word, and values such as rectangles and qualities go through their own checking functions. The
// parsing keeps no state between calls and reports bad input through its results, not by
// exceptions of its own. Forwarded arguments take the same path as those of a first start.
constexpr std::string_view kCliNeedsCommand = "--cli 需要一个子命令";

// Moves a command or error into the wider result type, which can also say that no command was
// given.
ParseOutcome widen(CommandOrError parsed) {
  if (auto* command = std::get_if<CliCommand>(&parsed)) return std::move(*command);
  return std::get<ParseError>(std::move(parsed));
}

ParseOutcome parse_words_from(const std::vector<std::string>& args, std::size_t first) {
  // Reached by a lone "--cli": the two words pass the size check in parse_args, but nothing is
  // left from index 2 on.
  if (first >= args.size()) return ParseError{std::string(kCliNeedsCommand)};
  return widen(parse_command(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(first), args.end())));
}

// Gives the index of the first match, so of a repeated option the first one counts for the
// callers.
std::optional<std::size_t> find_word(const std::vector<std::string>& words, std::string_view word) {
  auto found = std::find(words.begin(), words.end(), word);
  if (found == words.end()) return std::nullopt;
  return static_cast<std::size_t>(found - words.begin());
}

// Unicode White_Space code points, for trimming the pieces of a --rect value.
bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// One character's code point and length; invalid bytes count as one
// non-space byte (arguments reach us as checked UTF-8 anyway).
std::pair<char32_t, std::size_t> char_at(std::string_view text) {
  const auto c = platform::decode_utf8(text);
  // An undecodable byte becomes the replacement character, which is not a space, so trimming stops
  // there.
  if (c.length == 0) return {0xFFFD, 1};
  return {c.scalar, c.length};
}

// Trims from the front, then from the back, one whole character at a time. The result is a view
// into the caller's text and is valid only as long as that text.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    auto [code_point, length] = char_at(text);
    if (!is_unicode_space(code_point)) break;
    text.remove_prefix(length);
  }
  // From the end: step back to the last character's first byte.
  while (!text.empty()) {
    // A UTF-8 character has at most four bytes, so the search goes back over three continuation
    // bytes at most. For U+3000, stored as E3 80 80, it steps back twice and lands on E3.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    auto [code_point, length] = char_at(text.substr(start));
    // The decoded character must end exactly at the end of the text; otherwise the tail is broken
    // UTF-8 and is left alone.
    if (start + length != text.size() || !is_unicode_space(code_point)) break;
    text.remove_suffix(length);
  }
  return text;
}

// Optional sign, digits with an optional point, optional exponent; the whole
// text. Infinite results (including overflow) are refused by the caller.
std::optional<double> read_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // The sign is already gone, so this turns away a second one as in "+-5", and also "inf" and
  // "nan", which from_chars would accept.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Trailing text is refused: "12px" stops at "p".
  if (end != body.data() + body.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on a range error: strtod tells an
    // overflow (infinite, refused) from an underflow (zero).
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (error != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::int64_t round_saturating(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // The literal rounds to 2^63 as a double, one above the largest int64. Casting a value that
  // large would be undefined, so it becomes the maximum instead. The lower end has no such check:
  // callers pass finite values of at least 0.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

// Walks the words after "snip" and fills in the options it meets. Unknown words are skipped, a
// repeated option overwrites the earlier one, and the first bad or missing value ends the reading
// with an error.
struct SnipReader {
  const std::vector<std::string>& words;
  Snip snip;

  // The value word after an option, or nothing when the option is last.
  const std::string* value_after(std::size_t& index) {
    if (index + 1 >= words.size()) return nullptr;
    // Moving the caller's index makes the loop skip the value. It is taken as it stands, so in
    // "--out --clipboard" the file name is "--clipboard" and the clipboard option stays unset.
    return &words[++index];
  }

  std::optional<ParseError> read() {
    // Starts at 1 because word 0 is the command name itself.
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word == "--clipboard") {
        snip.clipboard = true;
      } else if (word == "--out") {
        auto* value = value_after(i);
        if (!value) return ParseError{missing_out_value()};
        snip.out = *value;
      } else if (word == "--format") {
        auto* value = value_after(i);
        if (!value) return ParseError{missing_format_value()};
        snip.format = *value;
      } else if (word == "--rect") {
        auto* value = value_after(i);
        if (!value) return ParseError{missing_rect_value()};
        auto rect = parse_rect_value(*value);
        if (!rect) return ParseError{fmt::format("--rect 需要格式 x,y,w,h(数字),收到:「{}」", *value)};
        snip.rect = *rect;
      } else if (word == "--quality") {
        auto* value = value_after(i);
        if (!value) return ParseError{missing_quality_value()};
        auto quality = parse_quality_value(*value);
        if (!quality) return ParseError{fmt::format("--quality 需要 1-100 的整数,收到:「{}」", *value)};
        snip.quality = *quality;
      }
    }
    return std::nullopt;
  }
};

CommandOrError parse_snip(const std::vector<std::string>& words) {
  SnipReader reader{words, {}};
  if (auto error = reader.read()) return *error;
  return CliCommand{reader.snip};
}

CommandOrError parse_settings(const std::vector<std::string>& words) {
  if (words.size() >= 2 && words[1] == "get") return CliCommand{SettingsGet{}};
  if (words.size() < 2 || words[1] != "set") return ParseError{"settings 需要 get 或 set 子命令"};
  // The key and value options may come in either order: "settings set --value b --key a" still
  // gives key a and value b. Each check makes sure a word follows the option before it is read.
  auto key = find_key_option(words);
  if (!key || *key + 1 >= words.size()) return ParseError{missing_key_value()};
  auto value = find_value_option(words);
  if (!value || *value + 1 >= words.size()) return ParseError{missing_value_value()};
  return CliCommand{SettingsSet{words[*key + 1], words[*value + 1]}};
}

CommandOrError parse_pin(const std::vector<std::string>& words) {
  Pin pin;
  // A word starting with "--" is not taken as a file, so the path stays unset, as it does for a
  // bare "pin".
  if (words.size() >= 2 && !words[1].starts_with("--")) pin.path = words[1];
  return CliCommand{pin};
}

}  // namespace

ParseOutcome parse_args(const std::vector<std::string>& args) {
  // The first entry is the program path, so one entry or none means a plain start, not an error.
  if (args.size() <= 1) return NoCommand{};
  if (args[1] == "--cli") return parse_words_from(args, 2);
  return parse_words_from(args, 1);
}

ParseOutcome parse_forwarded_args(const std::vector<std::string>& args) {
  // Only the start's own first word makes a command: a "--cli" further on
  // can come from what a link or a file name put there, and a link opened
  // by the desktop must never run one.
  return parse_args(args);
}

CommandOrError parse_command(const std::vector<std::string>& words) {
  if (words.empty()) return ParseError{fmt::format("未知子命令: {}", "")};
  const std::string& first = words[0];
  if (first == "snip") return parse_snip(words);
  if (first == "settings") return parse_settings(words);
  if (first == "pin") return parse_pin(words);
  if (first == "unpin") {
    // "--all" may stand anywhere after the command.
    if (find_word(words, "--all")) return CliCommand{UnpinAll{}};
    return ParseError{"unpin 需要 --all(单图 unpin 暂不支持)"};
  }
  // The action is not checked here; "status" stands in when none is given.
  if (first == "auth") return CliCommand{Auth{words.size() >= 2 ? words[1] : std::string("status")}};
  if (first == "help") return CliCommand{Help{}};
  return ParseError{fmt::format("未知子命令: {}", first)};
}

std::optional<std::size_t> find_key_option(const std::vector<std::string>& words) { return find_word(words, "--key"); }
std::optional<std::size_t> find_value_option(const std::vector<std::string>& words) {
  return find_word(words, "--value");
}

std::string missing_key_value() { return "--key 需要一个值"; }
std::string missing_value_value() { return "--value 需要一个值"; }
std::string missing_out_value() { return "--out 需要一个值"; }
std::string missing_rect_value() { return "--rect 需要一个值"; }
std::string missing_format_value() { return "--format 需要一个值"; }
std::string missing_quality_value() { return "--quality 需要一个值"; }

std::optional<SnipRect> parse_rect_value(std::string_view value) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    // The last piece has no comma after it and runs to the end. A trailing comma leaves an empty
    // piece, which read_decimal refuses.
    const std::string_view piece = value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
    auto number = read_decimal(trim_unicode_space(piece));
    if (!number || !std::isfinite(*number)) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  // Positions are raised to at least 0 and sizes to at least 1 before rounding: "-5,0,0.4,50"
  // becomes 0, 0, 1, 50. A size thus never rounds down to zero.
  return SnipRect{round_saturating(std::max(numbers[0], 0.0)), round_saturating(std::max(numbers[1], 0.0)),
                  round_saturating(std::max(numbers[2], 1.0)), round_saturating(std::max(numbers[3], 1.0))};
}

std::optional<std::uint8_t> parse_quality_value(std::string_view value) {
  std::string_view digits = value;
  // One plus sign is removed by hand because from_chars does not accept it. "+80" gives 80, while
  // "++80" fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned parsed = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // With digits only, an error here means the number is too large for unsigned.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // The range check comes before the narrowing cast; without it 300 would wrap to 44.
  if (parsed < 1 || parsed > 100) return std::nullopt;
  return static_cast<std::uint8_t>(parsed);
}

}  // namespace tarvio::cli
