// SPDX-License-Identifier: MIT
#include "platform/json_text.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using nlohmann::json;

// Feeds extreme and broken JSON texts to parse_json_text and checks the value or the reason that
// comes back. Each row of the table holds either an expected value or the start of the expected
// reason, and one loop checks both kinds. The helper here writes a number of opening brackets and
// as many closing ones, so the depth limit is tried exactly at its edge and one level beyond.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Whatever a file holds, the answer is a value or a reason, never an exception.
TEST(JsonText, HostileTextGivesAValueOrAReason) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<json> value;   // nothing: a reason is expected
    std::string reason_start;    // checked when there is no value
  };
  // Numbers too large for a double become null and their neighbours survive; one too small becomes
  // 0. Texts with a NUL pass their length, as a plain literal would end at the NUL. In [1e309,]
  // the closing bracket is character 8, so columns must count in the text as given, whatever
  // replaced the number.
  const Case cases[] = {
      {"number beyond a double", R"({"q":1e309,"k":"kept"})", json{{"q", nullptr}, {"k", "kept"}}, ""},
      {"negative beyond a double", R"([-1e400, 2])", json{nullptr, 2}, ""},
      {"long integer beyond a double", "[1" + std::string(400, '0') + "]", json{nullptr}, ""},
      {"huge integer within a double", "[123456789012345678901234567890]", json{1.2345678901234568e29}, ""},
      {"tiny number", "[1e-400]", json{0.0}, ""},
      {"the shape of a number in a string", R"({"q":"1e309"})", json{{"q", "1e309"}}, ""},
      {"escaped quote before a number", R"(["a\"",1e999])", json{"a\"", nullptr}, ""},
      {"as deep as allowed", nested(kJsonDepthLimit), json::parse(nested(kJsonDepthLimit)), ""},
      {"one level deeper", nested(kJsonDepthLimit + 1), std::nullopt, "nested deeper than 256 levels"},
      {"half a million levels", std::string(500000, '['), std::nullopt, "nested deeper than 256 levels"},
      {"brackets in strings do not nest", "[\"" + std::string(1000, '[') + "\"]", json{std::string(1000, '[')}, ""},
      {"invalid UTF-8", "{\"a\":\"\xff\"}", std::nullopt, "parse error at line 1, column 7: "},
      {"a NUL byte", std::string("{\"a\":\"x\0\"}", 10), std::nullopt, "parse error at line 1, column 8: "},
      {"a NUL byte after the value", std::string("{}\0x", 4), std::nullopt, "NUL byte at offset 2"},
      {"a fault after an overflowing number keeps its column", "[1e309,]", std::nullopt,
       "parse error at line 1, column 8: "},
      {"nothing", "", std::nullopt, "parse error at line 1, column 1: "},
  };
  for (const auto& c : cases) {
    const auto got = parse_json_text(c.text);
    if (c.value) {
      // The reason is streamed only if the assertion fails, so error() is not called on a good
      // result.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.value) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().starts_with(c.reason_start)) << c.name << ": " << got.error();
      EXPECT_FALSE(got.error().starts_with("[json.exception")) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
