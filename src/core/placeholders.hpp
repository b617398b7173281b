// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvio::core::placeholders {

// Fills "{name}" placeholders pair by pair, in order: each pair replaces every
// occurrence in the current text, left to right, never re-scanning what it
// inserted. So a value holding a later pair's placeholder gets filled by that
// pair, and placeholders without a pair stay. Pure; any thread.
std::string fill_placeholders(std::string_view template_text,
                              const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tarvio::core::placeholders
