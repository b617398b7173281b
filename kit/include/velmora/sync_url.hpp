// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>
#include <string_view>

// The part of URL parsing that the sync settings need: whether a server
// address parses as an absolute URL by the WHATWG rules, and its scheme.
namespace velmora::sync_url {

// The lower-cased scheme, or the parser's message: "empty host", "invalid
// international domain name", "invalid port number", "invalid IPv4 address",
// "invalid IPv6 address", "invalid domain character", "relative URL without a
// base" or "URLs more than 4 GB are not supported".
std::expected<std::string, std::string> parse_scheme(std::string_view input);

// Text with Unicode white space removed at both ends (the White_Space
// property, as a string trim does).
std::string trim_unicode_space(std::string_view text);

}  // namespace velmora::sync_url
