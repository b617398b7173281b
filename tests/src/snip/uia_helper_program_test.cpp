// SPDX-License-Identifier: MIT
#include "snip/uia_helper_program.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake/accessibility_tree_fake.hpp"

namespace tarvio::snip {
namespace {

using platform::AccessibleRole;

// Drives the helper's request loop with strings in place of its streams, and checks the request
// parser, the wire format and the arguments on their own. The function feeds a whole input through
// the loop against a fake accessibility tree and returns what was written. The loop runs until its
// input ends, so one call can hold several requests and their answers in order.
std::string serve(const std::string& input, platform::fake::FakeAccessibilityTree& tree) {
  std::istringstream in(input);
  std::ostringstream out;
  serve_helper_requests(in, out, tree, {}, [] { return std::chrono::steady_clock::now(); });
  return out.str();
}

TEST(UiaHelperProgram, AnswersEveryLineAndEndsWithItsInput) {
  platform::fake::FakeAccessibilityTree tree;
  tree.set_window(77, {5, {10, 10, 200, 100}, {10, 10, 200, 100}, "w", {}});
  auto frame = tree.add(tree.add_app(5), AccessibleRole::Frame, {10, 10, 200, 100});
  tree.add(frame, AccessibleRole::PushButton, {20, 20, 3, 40});  // too thin
  tree.add(frame, AccessibleRole::PushButton, {20, 70, 60, 24});
  // Unusable requests still get null and END, so a reader can pair each request with one answer.
  EXPECT_EQ(serve("hello\ndump,0\ndump,abc\n", tree), "READY\nnull\nEND\nnull\nEND\nnull\nEND\n");
  // A carriage return, spaces around the number, an extra field and a missing final newline are
  // accepted; window 78 is not in the tree and gets null.
  EXPECT_EQ(serve("dump,77\r\ndump,78\ndump, 77 ,9", tree),
            "READY\n"
            "{\"x\":10,\"y\":10,\"w\":200,\"h\":100,\"t\":\"ControlType.Window\"}\n"
            "{\"x\":20,\"y\":70,\"w\":60,\"h\":24,\"t\":\"ControlType.Button\"}\nEND\n"
            "null\nEND\n"
            "{\"x\":10,\"y\":10,\"w\":200,\"h\":100,\"t\":\"ControlType.Window\"}\n"
            "{\"x\":20,\"y\":70,\"w\":60,\"h\":24,\"t\":\"ControlType.Button\"}\nEND\n");
  EXPECT_EQ(serve("", tree), "READY\n");
}

TEST(UiaHelperProgram, RequestLines) {
  // A plus sign is allowed, but the value must be above zero, and a number too large to fit is
  // refused rather than wrapped.
  const std::pair<const char*, std::optional<platform::WindowHandle>> cases[] = {
      {"dump,123", 123},    {"dump,+123", 123}, {"dump,123\r", 123}, {"dump,123,456", 123},
      {"dump,0", {}},       {"dump,-5", {}},    {"dump,", {}},       {"dump", {}},
      {"dump,12a", {}},     {"DUMP,1", {}},     {"dumps,1", {}},     {"dump,99999999999999999999", {}},
  };
  for (auto [line, id] : cases) EXPECT_EQ(parse_dump_request(line), id) << line;
}

TEST(UiaHelperProgram, WireLinesEscapeTheLabel) {
  // The line break must go out as an escape, or one element would spread over two wire lines.
  EXPECT_EQ(wire_line({"a \"quoted\"\\ \n label", -3, 4, 5, 6}),
            R"({"x":-3,"y":4,"w":5,"h":6,"t":"a \"quoted\"\\ \n label"})");
  EXPECT_EQ(wire_line({"ControlType.Edit", 1, 2, 3, 4}), R"({"x":1,"y":2,"w":3,"h":4,"t":"ControlType.Edit"})");
}

TEST(UiaHelperProgram, ArgumentsAreTheLimits) {
  auto defaults = parse_helper_args({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->limits.max_depth, 40);
  EXPECT_EQ(defaults->limits.max_elements, 30000u);
  EXPECT_EQ(defaults->limits.min_size, 4);
  // The order is depth, element count, smallest size, then the budget in milliseconds.
  auto given = parse_helper_args({"3", "100", "8", "900"});
  ASSERT_TRUE(given);
  EXPECT_EQ(given->limits.max_depth, 3);
  EXPECT_EQ(given->limits.max_elements, 100u);
  EXPECT_EQ(given->limits.min_size, 8);
  EXPECT_EQ(given->budget, std::chrono::milliseconds(900));
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"40"}, {"40", "x", "4"}, {"-1", "1", "1"}, {"1", "2", "3", "4", "5"}}) {
    EXPECT_FALSE(parse_helper_args(bad)) << bad.size();
  }
}

}  // namespace
}  // namespace tarvio::snip
