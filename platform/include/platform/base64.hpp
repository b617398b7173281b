// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// Base64 with the standard alphabet and "=" padding, no line breaks: data
// URLs of captures and the HTTP Basic credentials of the sync engine. Pure;
// any thread.
namespace platform {

void base64_encode_append(const std::uint8_t* data, std::size_t size, std::string& out);
std::string base64_encode(std::string_view bytes);

// Strict: canonical padding, zero leftover bits, no whitespace.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace platform
