// SPDX-License-Identifier: MIT
#include "core/hotkey_error.hpp"

#include <string_view>

#include <fmt/format.h>

namespace tarvio::core::hotkeys {
namespace {

std::string escape_like_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare below
    // 0x20 and be escaped. As it is, they pass through unchanged.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{{{:x}}}", byte);
        else out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string diagnostic(const HotkeyError& error) {
  // Duplicates carries no text and must be ruled out first, since std::get throws on the wrong
  // alternative.
  if (std::holds_alternative<Duplicates>(error)) return "Duplicates";
  return "RegisterFailed(" + escape_like_literal(std::get<RegisterFailed>(error).accelerator) + ")";
}

}  // namespace tarvio::core::hotkeys
