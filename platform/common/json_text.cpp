// SPDX-License-Identifier: MIT
#include "platform/json_text.hpp"

#include <locale.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace platform {
namespace {

// The shortest number a double cannot hold is "1e309".
constexpr std::size_t kShortestOverflow = 5;

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser reads numbers with strtod (the decimal point mended for the
// locale) and refuses an infinite result; so does this, in the C locale.
bool overflows_double(std::string_view token) {
  if (token.size() < kShortestOverflow) return false;
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string text(token);
  return std::isinf(::strtod_l(text.c_str(), nullptr, c_locale));
}

// The text with each number too large for a double written as null, padded
// to the number's length so that the parser's line and column of a later
// fault stay true; nothing when brackets nest deeper than the limit or a NUL
// byte stands outside a string. Only bytes outside strings count.
std::expected<std::string, std::string> readable_text(std::string_view text, std::size_t depth_limit) {
  std::string readable(text);
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') ++at;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\0') {
      // The parser takes a NUL byte for the end of the text and would ignore
      // whatever follows it.
      return std::unexpected(fmt::format("NUL byte at offset {}", at));
    } else if (c == '[' || c == '{') {
      if (++depth > depth_limit) return std::unexpected(fmt::format("nested deeper than {} levels", depth_limit));
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = at;
      while (end < text.size() && is_number_byte(text[end])) ++end;
      if (overflows_double(text.substr(at, end - at))) {
        readable.replace(at, end - at, std::string("null").append(end - at - 4, ' '));
      }
      at = end - 1;
    }
  }
  return readable;
}

// "[json.exception.parse_error.101] parse error at …" without the tag.
std::string without_tag(std::string_view text) {
  if (text.starts_with('[')) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text, std::size_t depth_limit) {
  auto readable = readable_text(text, depth_limit);
  if (!readable) return std::unexpected(std::move(readable.error()));
  auto value = nlohmann::json::parse(*readable, nullptr, false);
  if (!value.is_discarded()) return value;
  // Known to fail: parsed once more for the parser's own words.
  try {
    [[maybe_unused]] const auto again = nlohmann::json::parse(*readable);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(without_tag(error.what()));
  }
  return std::unexpected(std::string("not JSON"));
}

}  // namespace platform
