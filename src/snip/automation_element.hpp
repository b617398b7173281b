// SPDX-License-Identifier: MIT
#pragma once
// One user-interface element found under the pointer: its label and its
// rectangle (screen pixels inside the back ends, display-relative in the
// answer to the page).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvio::snip {

inline constexpr std::size_t kMaxLabelChars = 120;

struct AutomationElement {
  std::string controlType;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const AutomationElement&) const = default;
};

// a + b and a - b, held at the ends of the 64-bit range: element
// coordinates come from other processes and may be anything.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// The first max_chars characters of UTF-8 text (characters, not bytes).
std::string cut_label(std::string_view text, std::size_t max_chars = kMaxLabelChars);

}  // namespace tarvio::snip
