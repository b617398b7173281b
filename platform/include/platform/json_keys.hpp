// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// JSON pointers ("/args/point/x") of object keys that appear more than once
// in the text, in the order their repeats appear. The JSON library keeps only
// the last value of a repeated key, so a reader that must refuse repeats asks
// here. Empty for text that does not parse. Any thread.
std::vector<std::string> duplicate_keys(std::string_view json_text);

}  // namespace platform
