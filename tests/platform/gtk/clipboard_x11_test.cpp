// SPDX-License-Identifier: MIT
// One test case on purpose: the cases share the session's one CLIPBOARD, so
// they must not run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clipboard.hpp"
#include "x11_test_support.hpp"
#include "test_support/png_fixture.hpp"

namespace {

using x11_test::run;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> big_blob(std::size_t size) {
  std::vector<std::uint8_t> blob(size);
  std::uint32_t state = 12345;
  for (auto& b : blob) b = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
  return blob;
}

std::string xclip_out(const char* target, int* status) {
  return run(std::string("timeout 10 xclip -selection clipboard -o -t '") + target + "'", status);
}

TEST(X11Clipboard, ServesOtherProgramsAndReadsTheirs) {
  x11_test::require_program("xclip", "xclip");
  auto clipboard = platform::create_clipboard();
  int status = -1;

  // A real PNG: another program reads back the very bytes, so the pixels.
  auto png = test_png::build(2, 1, 8, 6, {0, 255, 0, 0, 255, 1, 2, 3, 128});
  ASSERT_TRUE(clipboard->write_png(png));
  EXPECT_EQ(xclip_out("image/png", &status), as_text(png));
  EXPECT_EQ(status, 0);
  std::string targets = xclip_out("TARGETS", &status);
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
  auto own_read = clipboard->read_png();
  ASSERT_TRUE(own_read);
  ASSERT_TRUE(*own_read);
  EXPECT_EQ(**own_read, png);
  auto no_text = clipboard->read_text();
  ASSERT_TRUE(no_text);
  EXPECT_FALSE(*no_text);

  // Larger than one request: INCR on both sides.
  auto blob = big_blob(5 * 1024 * 1024 + 17);
  ASSERT_TRUE(clipboard->write_png(blob));
  std::string served = xclip_out("image/png", &status);
  EXPECT_EQ(served.size(), blob.size());
  EXPECT_TRUE(served == as_text(blob));
  auto incr_read = clipboard->read_png();
  ASSERT_TRUE(incr_read && *incr_read);
  EXPECT_TRUE(**incr_read == blob);

  // Text.
  ASSERT_TRUE(clipboard->write_text("grüße"));
  EXPECT_EQ(xclip_out("UTF8_STRING", &status), "grüße");
  auto text = clipboard->read_text();
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "grüße");
  auto no_png = clipboard->read_png();
  ASSERT_TRUE(no_png);
  EXPECT_FALSE(*no_png);

  // Another owner: xclip keeps serving from its own child.
  run("xclip -selection clipboard -i >/dev/null 2>&1", &status, "from xclip");
  // xclip takes the clipboard a moment after it started.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<std::string> theirs;
  while (std::chrono::steady_clock::now() < deadline) {
    auto read = clipboard->read_text();
    if (read && *read && **read == "from xclip") {
      theirs = **read;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(theirs, "from xclip");

  run("xclip -selection clipboard -t text/uri-list -i >/dev/null 2>&1", &status,
      "# copied\r\nfile:///tmp/a%20b.png\r\nfile:///tmp/c.png\r\n");
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<std::vector<std::string>> uris;
  while (std::chrono::steady_clock::now() < deadline && !uris) {
    auto read = clipboard->read_uri_list();
    if (read && *read) uris = **read;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(uris);
  EXPECT_EQ(*uris, (std::vector<std::string>{"file:///tmp/a%20b.png", "file:///tmp/c.png"}));

  // Writing again takes the clipboard back from xclip.
  ASSERT_TRUE(clipboard->write_png(png));
  EXPECT_EQ(xclip_out("image/png", &status), as_text(png));

  // Hand-off: a child process keeps serving after we let go.
  auto handed = clipboard->hand_off_before_exit(std::chrono::seconds(20));
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(*handed);
  EXPECT_EQ(xclip_out("image/png", &status), as_text(png));
  // Taking the clipboard again ends the child.
  ASSERT_TRUE(clipboard->write_text("done"));
  EXPECT_EQ(xclip_out("UTF8_STRING", &status), "done");
  auto again = clipboard->hand_off_before_exit(std::chrono::seconds(1));
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

}  // namespace
