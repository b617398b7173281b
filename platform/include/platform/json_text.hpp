// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON text that a file, a disk or a peer handed us, read without any
// exception escaping: nlohmann's throwing parse stops at a number beyond a
// double's range (1e309) with an exception of another kind than its syntax
// error, and its writer and copies recurse once per level of nesting.
namespace platform {

// Far more than any of our files or answers nest (the settings file: 2).
inline constexpr std::size_t kJsonDepthLimit = 256;

// One JSON value, or the reason there is none: the parser's account of the
// first fault without its exception tag ("parse error at line 3, column 1:
// syntax error while parsing object key - …"), or the nesting refusal. A
// number too large for a double reads as null, a value of the wrong type for
// every reader, so the rest of the text keeps its values. Any thread.
std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text,
                                                           std::size_t depth_limit = kJsonDepthLimit);

}  // namespace platform
