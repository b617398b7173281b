// SPDX-License-Identifier: MIT
#include "core/placeholders.hpp"

namespace tarvio::core::placeholders {

// Replaces placeholders with one full pass over the text per pair, building each pass in a fresh
// string.
std::string fill_placeholders(std::string_view template_text,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text(template_text);
  for (const auto& [name, value] : pairs) {
    // The braces keep the needle non-empty even for an empty name, so every match moves the search
    // forward.
    const std::string needle = "{" + name + "}";
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
      out.append(text, from, at - from);
      out += value;
      from = at + needle.size();
    }
    out.append(text, from);
    text = std::move(out);
  }
  return text;
}

}  // namespace tarvio::core::placeholders
