// SPDX-License-Identifier: MIT
#include <algorithm>
#include <charconv>

#include "platform/updater.hpp"

namespace platform {
namespace {

// Parses semantic versions and ranks them. parse_semantic_version cuts the text from the right,
// first the build part, then the pre-release, then the three core numbers, and any bad piece makes
// the whole text invalid. compare_versions expects such parsed values: its shortcut for numeric
// identifiers relies on the parser having refused leading zeros.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero unless it is "0", fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // "0" and "10" pass, "" and "01" do not.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports overflow as an error, so 18446744073709551616, one above the 64-bit
  // maximum, is refused and does not wrap around.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    // Empty pieces are kept so that callers can refuse them: "1..2" gives "1", "" and "2", and an
    // empty text gives one empty piece. The pieces are views into the caller's text.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Pre-release identifiers are non-empty; numeric ones carry no leading zero.
// Build identifiers are only non-empty.
bool valid_identifiers(const std::vector<std::string_view>& ids, bool numeric_rule) {
  return std::all_of(ids.begin(), ids.end(), [&](std::string_view id) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // "rc" and "0a" pass either way; "01" passes as a build identifier but not as a pre-release
    // one.
    return !numeric_rule || !is_digits(id) || parse_number(id).has_value();
  });
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Both are valid numbers without leading zeros: length, then text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain byte order, in which capitals come first: "RC" ranks below "beta".
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view rest = text;
  // The build part goes first because it may hold dashes itself. In 1.0.0+a-b the dash must not
  // start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(split_dots(rest.substr(plus + 1)), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  std::vector<std::string_view> pre;
  // Only the first dash separates; 1.0.0-rc-1 has the single identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = split_dots(rest.substr(dash + 1));
    if (!valid_identifiers(pre, true)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  // The build part was checked but is not kept, so 1.0.0+5 and 1.0.0+9 compare equal.
  SemanticVersion v{*major, *minor, *patch, {}};
  for (auto id : pre) v.pre_release.emplace_back(id);
  return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
  if (a.pre_release.empty()) return std::strong_ordering::greater;
  if (b.pre_release.empty()) return std::strong_ordering::less;
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace platform
