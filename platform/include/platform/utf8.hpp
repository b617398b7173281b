// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 decoder of the program. Readers that disagree on what they
// accept say so with a parameter. Pure; any thread.
namespace platform {

enum class Utf8Rule {
  // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
  Strict,
  // The lead byte's shape and continuation bytes only (C0/C1 and F5–F7 leads,
  // overlong forms and surrogates pass): the older readers' rule, kept where
  // their input is already checked text.
  Shape,
};

struct Utf8Char {
  char32_t scalar = 0;
  // Bytes the character takes; 0 when the sequence is invalid.
  std::size_t length = 0;
  // Invalid: the bytes that still formed a valid prefix (at least 1), which is
  // the maximal invalid subpart a replacement covers.
  std::size_t checked = 1;
  // Invalid because the text ended inside the sequence.
  bool truncated = false;
};

// Decodes the character at the start of `text`, which must not be empty.
Utf8Char decode_utf8(std::string_view text, Utf8Rule rule = Utf8Rule::Strict);

bool is_valid_utf8(std::string_view bytes);

enum class Utf8Replace {
  // One U+FFFD per maximal invalid subpart (the Unicode recommendation).
  PerSubpart,
  // One U+FFFD per invalid lead, swallowing the continuation bytes after it.
  PerSequence,
};

// Invalid sequences replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes, Utf8Replace replace = Utf8Replace::PerSubpart);

}  // namespace platform
