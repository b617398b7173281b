// SPDX-License-Identifier: MIT
#include "platform/json_keys.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Runs duplicate_keys over small JSON texts and compares the JSON Pointers it returns for repeated
// keys.
TEST(JsonKeys, RepeatedKeysAreNamedByTheirPointers) {
  // Inside a pointer a slash in a key is written ~1 and a tilde ~0, so a/b gives /a~1b. Incomplete
  // text gives an empty list, even after a repeat.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"cmd":"x","args":{"point":{"x":1,"y":2,"x":3}}})", {"/args/point/x"}},
      {R"({"args":{"list":[{"k":1},{"k":1,"k":2}]}})", {"/args/list/1/k"}},
      {R"({"a":{"x":1},"b":{"x":1}})", {}},
      {R"({"a/b":1,"a/b":2,"~":1,"~":2})", {"/a~1b", "/~0"}},
      {R"([{"x":1,"x":1},[],{"y":[1,{"z":0,"z":0}]}])", {"/0/x", "/2/y/1/z"}},
      {R"({"a":1,"a":)", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(duplicate_keys(text), expected) << text;
}

}  // namespace
}  // namespace platform
