// SPDX-License-Identifier: MIT
#pragma once
// The console command line: words in, one command (or none, or an error text
// for the user) out. Pure: reads no file, environment or clock and prints
// nothing; both programs use it (the console for its own arguments, the
// application for its start and for what a later start hands over).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvio::cli {

struct SnipRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 1;
  std::int64_t h = 1;
  bool operator==(const SnipRect&) const = default;
};

struct Snip {
  std::optional<SnipRect> rect;
  std::string format = "png";
  std::optional<std::string> out;  // present and empty is its own case
  std::optional<std::uint8_t> quality;
  bool clipboard = false;
  bool operator==(const Snip&) const = default;
};
struct SettingsGet {
  bool operator==(const SettingsGet&) const = default;
};
struct SettingsSet {
  std::string key;
  std::string value;
  bool operator==(const SettingsSet&) const = default;
};
struct Pin {
  std::optional<std::string> path;
  bool operator==(const Pin&) const = default;
};
struct UnpinAll {
  bool operator==(const UnpinAll&) const = default;
};
struct Auth {
  std::string action = "status";
  bool operator==(const Auth&) const = default;
};
struct Help {
  bool operator==(const Help&) const = default;
};

using CliCommand = std::variant<Snip, SettingsGet, SettingsSet, Pin, UnpinAll, Auth, Help>;

// The error text of a command line the user has to correct.
struct ParseError {
  std::string text;
  bool operator==(const ParseError&) const = default;
};
struct NoCommand {
  bool operator==(const NoCommand&) const = default;
};

using CommandOrError = std::variant<CliCommand, ParseError>;
using ParseOutcome = std::variant<NoCommand, CliCommand, ParseError>;

// `args`: the whole argument list, program path first.
ParseOutcome parse_args(const std::vector<std::string>& args);
// The application's own start or a later start's hand-over: as parse_args,
// so "--cli" counts only as the first word after the program path.
ParseOutcome parse_forwarded_args(const std::vector<std::string>& args);
// `words`: the command word and its options (at least one word).
CommandOrError parse_command(const std::vector<std::string>& words);

// Position of the first "--key" / "--value" in the whole word list.
std::optional<std::size_t> find_key_option(const std::vector<std::string>& words);
std::optional<std::size_t> find_value_option(const std::vector<std::string>& words);

std::string missing_key_value();
std::string missing_value_value();
std::string missing_out_value();
std::string missing_rect_value();
std::string missing_format_value();
std::string missing_quality_value();

// "x,y,w,h" to a rectangle (x, y ≥ 0; w, h ≥ 1; halves away from zero;
// saturating), or nothing when the value is not four finite numbers.
std::optional<SnipRect> parse_rect_value(std::string_view value);
// "+"? digits, 1..100.
std::optional<std::uint8_t> parse_quality_value(std::string_view value);

}  // namespace tarvio::cli
