// SPDX-License-Identifier: MIT
#include "velmora/sync_url.hpp"

#include <arpa/inet.h>
#include <idn2.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/utf8.hpp"

namespace velmora::sync_url {
namespace {

using Failure = std::unexpected<std::string>;

// Decides whether a text is an acceptable absolute URL and returns its scheme in lower case,
// without building a URL object. The input is stripped, the scheme is read, and the authority is
// cut out and split into host and port, each with its own check; the first failure travels back as
// a message. For schemes such as http the host is percent-decoded, turned into ASCII and then
// tested as an IPv4 address if it looks like one. Path, query and fragment are not examined. A
// separate helper trims Unicode white space from both ends of a text, and no state is kept between
// calls.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Valid only for characters that pass is_hex; 'F' becomes 'f' - 'a' + 10 = 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// Expects the lower-case form that leading_scheme produces.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go
// everywhere.
std::string strip_input(std::string_view input) {
  // The comparisons below cast to unsigned char, because bytes of 0x80 and up could otherwise be
  // negative and be stripped as controls.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the percent sign: "%41" gives 4 * 16 + 1 = 65, the
    // letter A. An incomplete one such as "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Runs on the decoded host, so "a%2Fb" is refused for its slash, and a leftover percent sign from
// a broken escape is refused too.
bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, 0x-hex or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // The prefix picks the radix: "0x1F" is 31 and "010" is 8, while "08" fails because 8 is not an
  // octal digit. A lone "0" stays decimal.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" gets here with nothing left, and it counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix != 16 && is_digit(c) && c - '0' < radix) digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Leaving early also prevents overflow, since 2^40 times 16 still fits in 64 bits. valid_ipv4
    // refuses such a value in any position, so the unread digits do not matter.
    if (value > (std::uint64_t{1} << 40)) return value;  // far beyond any valid part
  }
  return value;
}

// Returns at least one part, even for an empty host, so callers may use back() freely. Empty
// labels are kept: "a..b" gives "a", "" and "b". The parts point into host and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Tells whether the last label looks numeric, in which case check_host requires the whole host to
// be a valid IPv4 address. One trailing dot is ignored. Plain digits are enough, so "example.09"
// counts as numeric and is then refused.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2)) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool valid_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  // A single trailing dot is allowed, so "1.2.3.4." is read as four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last number fills all the bytes the earlier ones leave. "127.1" has two parts, so its last
  // may be anything below 2^24; with four parts the limit is 256, and with one it is 2^32. The cap
  // of four parts keeps the shift at 8 or more.
  return numbers.back() < (std::uint64_t{1} << (8 * (5 - numbers.size())));
}

// True for non-ASCII bytes and for labels starting with "xn--" in either case, since those are
// already encoded names that the IDN library still has to check.
bool needs_idna(std::string_view host) {
  for (unsigned char c : host) {
    if (c >= 0x80) return true;
  }
  for (auto label : split_dots(host)) {
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return true;
    }
  }
  return false;
}

std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII names are only lower-cased and skip the IDN rules.
  if (!needs_idna(domain)) {
    std::string out;
    for (char c : domain) out.push_back(lower(c));
    return out;
  }
  char* ascii = nullptr;
  // Nontransitional processing keeps characters such as the German sharp s instead of mapping them
  // to "ss", and the NFC flag has the library normalize the input first.
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                          reinterpret_cast<uint8_t**>(&ascii), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return std::unexpected("invalid international domain name");
  // The library allocated the result, so it is copied before idn2_free releases it.
  std::string out(ascii);
  idn2_free(ascii);
  return out;
}

std::expected<void, std::string> check_host(std::string_view host, bool special) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return Failure("invalid IPv6 address");
    // inet_pton wants the address without brackets and ending in NUL, hence the separate string.
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr address{};
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return Failure("invalid IPv6 address");
    return {};
  }
  // Other schemes may use any non-empty host without brackets.
  if (!special) return {};
  // Decoding comes before the other checks so that they see the real host: "%3127.1" is tested as
  // "127.1".
  std::string domain = percent_decode(host);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return Failure(ascii.error());
  if (ascii->empty()) return Failure("invalid international domain name");
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_byte(c)) return Failure("invalid domain character");
  }
  if (ends_in_number(*ascii) && !valid_ipv4(*ascii)) return Failure("invalid IPv4 address");
  return {};
}

std::expected<void, std::string> check_port(std::string_view port) {
  if (port.empty()) return {};
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_digit(c)) return Failure("invalid port number");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after every digit keeps the value from overflowing on long input. Leading zeros are
    // accepted, so "00080" is port 80.
    if (value > 65535) return Failure("invalid port number");
  }
  return {};
}

// The authority of a URL with one: userinfo is dropped at its last "@", the
// port follows the last ":" outside brackets.
std::expected<void, std::string> check_authority(std::string_view authority, const std::string& scheme) {
  bool special = is_special(scheme);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    // Colons inside brackets belong to an IPv6 address: "[::1]:8080" splits into "[::1]" and
    // "8080". The scan stops at the first colon outside them, so "h:80:90" has the port text
    // "80:90", which check_port refuses.
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host = authority.substr(0, colon);
  std::string_view port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
  if (host.empty()) {
    if (scheme == "file" && port.empty()) return {};
    if (special || !port.empty()) return Failure("empty host");
    return {};
  }
  if (auto checked = check_host(host, special); !checked) return checked;
  return check_port(port);
}

// Gives the scheme only if a colon ends a run of valid characters that starts with a letter.
// Without one, as in "example.com/x", the text is not an absolute URL.
std::optional<std::string> leading_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      std::string scheme;
      for (char s : text.substr(0, i)) scheme.push_back(lower(s));
      return scheme;
    }
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Decodes one UTF-8 code point at the front (or back) of text; 0 length for
// an invalid sequence.
std::pair<char32_t, std::size_t> decode_front(std::string_view text) {
  const auto decoded = platform::decode_utf8(text, platform::Utf8Rule::Shape);
  return {decoded.scalar, decoded.length};
}

// U+200B, the zero width space, lies just past the 0x2000 to 0x200A range and is not trimmed.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::expected<std::string, std::string> parse_scheme(std::string_view input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Failure("URLs more than 4 GB are not supported");
  }
  std::string text = strip_input(input);
  auto scheme = leading_scheme(text);
  if (!scheme) return Failure("relative URL without a base");
  // Lower-casing keeps the length, so the scheme's size plus one for the colon is the right offset
  // into text.
  std::string_view rest = std::string_view(text).substr(scheme->size() + 1);
  bool special = is_special(*scheme);
  bool has_authority = false;
  if (special) {
    // Special schemes take any run of slashes and backslashes before the host.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
      rest.remove_prefix(1);
      has_authority = true;
    }
    // Special schemes other than file have a host even without slashes, so "http:example.com" is
    // checked as host "example.com".
    has_authority = has_authority || *scheme != "file";
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    has_authority = true;
  }
  if (!has_authority) return *scheme;
  // A backslash ends the authority only for special schemes, where it is treated like a slash.
  std::string_view terminators = special ? "/\\?#" : "/?#";
  std::string_view authority = rest.substr(0, rest.find_first_of(terminators));
  if (auto checked = check_authority(authority, *scheme); !checked) return Failure(checked.error());
  return *scheme;
}

std::string trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    auto [cp, length] = decode_front(text);
    if (length == 0 || !is_white_space(cp)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character. For U+3000,
    // bytes E3 80 80, it moves from the last byte to E3.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [cp, length] = decode_front(text.substr(start));
    // The character must decode and end exactly at the end of the text; stray continuation bytes
    // stop the trimming.
    if (length == 0 || start + length != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(length);
  }
  return std::string(text);
}

}  // namespace velmora::sync_url
