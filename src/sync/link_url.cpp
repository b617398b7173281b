// SPDX-License-Identifier: MIT
#include "sync/link_url.hpp"

#include <vector>

#include <fmt/format.h>

#include "velmora/sync_url.hpp"

namespace tarvio::sync::account {
namespace {

// Rebuilds an absolute URL text in serialised form. serialize_absolute_url gets the scheme, strips
// the text, then cuts off the fragment and the query before it decides whether the rest is an
// authority with a path, a rooted path or an opaque path. Each piece is percent-encoded with the
// Set of its component, and the pieces are joined again in their original order. Special schemes
// leave before that split. No state is kept between calls, and nullopt comes from a scheme that
// does not parse or from a forbidden character in the host.
enum class Set { C0Control, Fragment, Query, Path, Userinfo };

// Control bytes, DEL and every byte of a multi-byte UTF-8 sequence belong to all sets. '%' belongs
// to none, so an escape already in the text stays as it is: "%20" does not become "%2520".
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  const auto fragment = [&] { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; };
  const auto query = [&] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
  const auto path = [&] { return query() || c == '?' || c == '`' || c == '{' || c == '}'; };
  switch (set) {
    case Set::C0Control: return false;
    case Set::Fragment: return fragment();
    case Set::Query: return query();
    case Set::Path: return path();
    case Set::Userinfo:
      return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
             c == '|';
  }
  return false;
}

std::string encode(std::string_view text, Set set) {
  std::string out;
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      // Works byte by byte, so "é" (C3 A9) becomes "%C3%A9".
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string strip(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Spaces inside the text survive this pass; only tab, line feed and carriage return go, so "a\tb
  // c" gives "ab c".
  std::string out;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const auto s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A path that starts with "/": dot segments resolved, each segment encoded.
std::string hierarchical_path(std::string_view path) {
  // Used as a stack: ".." pops the last kept segment and has no effect at the root. "/a/./b/../c"
  // keeps a, pushes and pops b, then pushes c, giving "/a/c".
  std::vector<std::string> out;
  std::string_view rest = path.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const auto segment = rest.substr(0, slash);
    if (is_double_dot(segment)) {
      if (!out.empty()) out.pop_back();
      // A dot segment at the very end leaves an empty segment, which keeps the trailing slash:
      // "/a/b/.." gives "/a/", not "/a".
      if (last) out.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(encode(segment, Set::Path));
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string joined;
  for (const auto& segment : out) {
    joined.push_back('/');
    joined += segment;
  }
  return joined;
}

// Opaque host: bytes outside the C0 control set encoded; the forbidden host
// code points make the URL invalid.
std::optional<std::string> authority(std::string_view text) {
  std::string out;
  // The last '@' ends the userinfo; earlier ones are encoded as part of it, so "a@b@h" becomes
  // "a%40b@h". Only the first ':' separates user and password, later ones become "%3A".
  if (auto at = text.rfind('@'); at != std::string_view::npos) {
    const auto userinfo = text.substr(0, at);
    const auto colon = userinfo.find(':');
    out += encode(userinfo.substr(0, colon), Set::Userinfo);
    if (colon != std::string_view::npos) {
      out.push_back(':');
      out += encode(userinfo.substr(colon + 1), Set::Userinfo);
    }
    out.push_back('@');
    text.remove_prefix(at + 1);
  }
  std::size_t colon = std::string_view::npos;
  if (text.starts_with("[")) {
    // The colons inside a bracketed address are no port separators; only one directly after ']'
    // counts. In "[::1]:80" the bracket closes at index 4 and the port colon is at 5.
    const auto close = text.find(']');
    if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':') colon = close + 1;
  } else {
    colon = text.find(':');
  }
  const auto host = text.substr(0, colon);
  if (!host.starts_with("[")) {
    for (char c : host) {
      // The explicit length is needed because the list starts with a NUL, where a view built from
      // the bare literal would end.
      if (std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18).find(c) != std::string_view::npos) return std::nullopt;
    }
  }
  out += host.starts_with("[") ? lower(host) : encode(host, Set::C0Control);
  if (colon != std::string_view::npos) {
    // Leading zeros go but one digit stays: "0080" gives "80", "000" gives "0". An empty port
    // drops its colon too.
    auto port = text.substr(colon + 1);
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    if (!port.empty()) {
      out.push_back(':');
      out += port;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> serialize_absolute_url(std::string_view input) {
  auto scheme = velmora::sync_url::parse_scheme(input);
  if (!scheme) return std::nullopt;
  const std::string text = strip(input);
  // The offset is applied to the stripped text, so the parsed scheme must be as long as the scheme
  // that strip leaves there.
  std::string_view rest = std::string_view(text).substr(scheme->size() + 1);
  const bool special = scheme->size() <= 5 && (*scheme == "http" || *scheme == "https" || *scheme == "ws" ||
                                               *scheme == "wss" || *scheme == "ftp" || *scheme == "file");
  std::string out = *scheme;
  out.push_back(':');
  if (special) return out.append(rest);

  // The fragment is cut first because a '?' after '#' belongs to it: "x:a#b?c" has the fragment
  // "b?c" and no query. The optionals tell an empty part from an absent one, so "x:a?" keeps its
  // '?'.
  std::optional<std::string_view> fragment;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string_view> query;
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    auto host = authority(rest.substr(0, slash));
    if (!host) return std::nullopt;
    out += "//";
    out += *host;
    if (slash != std::string_view::npos) out += hierarchical_path(rest.substr(slash));
  } else if (rest.starts_with("/")) {
    // For example "/..//a" resolves to "//a" and is written as "/.//a".
    auto path = hierarchical_path(rest);
    // Without a host, a path starting "//" would read as one.
    if (path.starts_with("//")) out += "/.";
    out += path;
  } else {
    // An opaque path has no segments to resolve, and its spaces stay; only control and non-ASCII
    // bytes are encoded.
    out += encode(rest, Set::C0Control);
  }
  if (query) {
    out.push_back('?');
    out += encode(*query, Set::Query);
  }
  if (fragment) {
    out.push_back('#');
    out += encode(*fragment, Set::Fragment);
  }
  return out;
}

}  // namespace tarvio::sync::account
