// SPDX-License-Identifier: MIT
#include "ocr/ocr_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "platform/fake/capture_fakes.hpp"
#include "platform/fake/fake_app.hpp"
#include "ocr/ocr_files.hpp"
#include "core/image_data.hpp"
#include "app/command_table.hpp"
#include "ocr_test_paths.hpp"

namespace tarvio::ocr::handlers {
namespace {

// The rows as the page reaches them: arguments in table order, answers as
// the page parses them, the platform's fake clipboard.
struct OcrCommands : ::testing::Test {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  // The fake desktop is reached through free functions and outlives a test, so without this reset
  // a clipboard text could carry over into the next one.
  void SetUp() override { platform::fake::reset(); }

  nlohmann::ordered_json call(const char* name, std::vector<core::commands::ArgValue> args) {
    core::commands::Call c{app, name, "overlay-1", std::move(args)};
    // The name must be a row of the command table, because the found entry is used without a
    // check.
    auto answer = app::find_command(name)->handler(c);
    EXPECT_TRUE(answer) << name;
    // EXPECT_TRUE does not stop the test, so a failed command yields JSON null and the caller's
    // comparison fails as well.
    return answer ? *answer : nullptr;
  }
};

TEST_F(OcrCommands, QrScanAnswersAndCopiesTheUrl) {
  auto bytes = ocr::files::read_whole_file(test_support::ocr::fixture("qr/url.png"));
  const std::string url = core::image_data::png_data_url(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  // Comparing the dumped text also pins the order of the keys, which ordered_json keeps.
  EXPECT_EQ(call("snip_scan_qrcode", {url}).dump(), R"({"found":true,"text":"https://tarvio.example/docs/ocr?lang=en"})");
  EXPECT_EQ(platform::fake::desktop().clipboard_text, "https://tarvio.example/docs/ocr?lang=en");
}

TEST_F(OcrCommands, RecognitionOfAnUnreadableSelectionAnswersNothingFound) {
  EXPECT_EQ(call("snip_ocr_text", {std::string("data:image/gif;base64,R0lG")}).dump(),
            R"({"found":false,"text":"","lines":[],"engine":"none"})");
}

TEST_F(OcrCommands, ExportRefusesAnUnknownFormatAndAvailabilityIsABoolean) {
  // Format names are case-sensitive: "TXT" is refused where "txt" below gets as far as the dialog.
  EXPECT_EQ(call("snip_ocr_export", {std::string("TXT"), std::string("abc")}).dump(), R"({"saved":false,"path":null})");
  // The dialog opens on the main thread while the pool thread waits; the
  // fake dialog cancels.
  auto pending = std::async(std::launch::async, [this] {
    return call("snip_ocr_export", {std::string("txt"), std::string("abc")}).dump();
  });
  // The loop must be drained before get() is called. Blocking this thread first would leave the
  // dialog waiting for it, and the command waiting for the dialog.
  ASSERT_TRUE(loop.drain_until([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(pending.get(), R"({"saved":false,"path":null})");
  // Only the type is checked, since the value may differ between machines.
  EXPECT_TRUE(call("ocr_available", {}).is_boolean());
}

}  // namespace
}  // namespace tarvio::ocr::handlers
