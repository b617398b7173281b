// SPDX-License-Identifier: MIT
#include "platform/utf8.hpp"

namespace platform {
namespace {

// Decodes UTF-8 one character at a time and builds validation and lossy repair on top. decode_utf8
// takes the sequence length and the allowed second byte from a lead-byte table, strict or by bit
// shape only. A length of 0 marks a failure, and the count of checked bytes then tells utf8_lossy
// how far it may skip.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length = 0;  // 0: no sequence starts with this byte
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};

LeadByte strict_lead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  // A second byte below A0 would encode a value that fits in two bytes; E0 A0 80 is U+0800, the
  // first to need three.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // Stops at 9F because ED A0 80 would be U+D800, the first surrogate.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  // F4 8F BF BF is U+10FFFF, the last code point, so a higher second byte is refused.
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

LeadByte shape_lead(unsigned char lead) {
  if ((lead >> 5) == 0x6) return {2};
  if ((lead >> 4) == 0xE) return {3};
  if ((lead >> 3) == 0x1E) return {4};
  return {};
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The text must not be empty, since the first byte is read without a check.
Utf8Char decode_utf8(std::string_view text, Utf8Rule rule) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, 1, false};
  const LeadByte shape = rule == Utf8Rule::Strict ? strict_lead(lead) : shape_lead(lead);
  if (shape.length == 0) return {};
  // Drops the length bits of the lead. For E2 82 AC the mask is 0F, which leaves 2; the loop then
  // makes 0x82 and 0x20AC.
  char32_t scalar = lead & (0x7F >> shape.length);
  for (std::size_t k = 1; k < shape.length; ++k) {
    // The text ended inside a sequence that was valid so far; the last field sets this apart from
    // a wrong byte.
    if (k >= text.size()) return {0, 0, k, true};
    const unsigned char next = byte(k);
    const unsigned char min = k == 1 ? shape.second_min : 0x80;
    const unsigned char max = k == 1 ? shape.second_max : 0xBF;
    if (next < min || next > max) return {0, 0, k, false};
    scalar = (scalar << 6) | (next & 0x3F);
  }
  return {scalar, shape.length, shape.length, false};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto decoded = decode_utf8(bytes);
    if (decoded.length == 0) return false;
    bytes.remove_prefix(decoded.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes, Utf8Replace replace) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto decoded = decode_utf8(bytes);
    if (decoded.length > 0) {
      out.append(bytes.substr(0, decoded.length));
      bytes.remove_prefix(decoded.length);
      continue;
    }
    out.append(kReplacement);
    if (replace == Utf8Replace::PerSubpart) {
      // For F0 9F 41 two bytes were checked, so one replacement stands for both and the "A" is
      // kept.
      bytes.remove_prefix(decoded.checked);
    } else {
      bytes.remove_prefix(1);
      while (!bytes.empty() && is_continuation(static_cast<unsigned char>(bytes.front()))) bytes.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace platform
