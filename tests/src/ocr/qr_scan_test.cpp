// SPDX-License-Identifier: MIT
#include "ocr/qr_scan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ocr/ocr_files.hpp"
#include "core/image_data.hpp"
#include "test_support/process_log.hpp"
#include "ocr_test_paths.hpp"

namespace tarvio::ocr {
namespace {


// Wraps the file's bytes unchanged as a PNG data URL, the form in which the scan takes its
// picture.
std::string data_url_of(const std::filesystem::path& file) {
  auto bytes = ocr::files::read_whole_file(file);
  EXPECT_TRUE(bytes) << file;
  return core::image_data::png_data_url(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

struct QrScan : ::testing::Test {
  // The log drops lines written before it starts.
  void SetUp() override { process_log::folder(); }
  // Texts copied by the scans of one test, in order; each test starts with a fresh fixture and so
  // an empty list.
  std::vector<std::string> clipboard;
  // While set, each copy fails with this message and nothing is added to the clipboard list.
  std::optional<std::string> clipboard_error;
  QrScanResult scan(const std::string& data_url, platform::QrReader& reader = platform::qr_reader()) {
    return qr_scan_task(data_url, {reader, [this](const std::string& text) -> std::expected<void, std::string> {
                                     if (clipboard_error) return std::unexpected(*clipboard_error);
                                     clipboard.push_back(text);
                                     return {};
                                   }});
  }
};

// The fixtures were made with qrencode; "none" is a picture of text.
TEST_F(QrScan, FixturesThroughTheRealReader) {
  // The same text is encoded in the QR fixtures, so it cannot change without making them again.
  const std::string url = "https://tarvio.example/docs/ocr?lang=en";
  struct Case {
    const char* file;
    QrScanResult expected;
  };
  const Case cases[] = {
      {"qr/url.png", {true, url}},
      {"qr/translucent.png", {true, url}},  // alpha is not used
      {"qr/latin1.png", {false, ""}},       // "café crème brûlée" in Latin-1 bytes is no UTF-8 text
      {"en_two_lines.png", {false, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // All cases share one fixture object, so an earlier copy would otherwise count against the
    // next case.
    clipboard.clear();
    EXPECT_EQ(scan(data_url_of(test_support::ocr::fixture(c.file))), c.expected);
    EXPECT_EQ(clipboard, c.expected.found ? std::vector<std::string>{c.expected.text} : std::vector<std::string>{});
  }
  // 39 is the length of the address above.
  EXPECT_NE(process_log::wait_for("qr scan: found and copied").find("len=39"), std::string::npos);
  EXPECT_EQ(to_json(QrScanResult{true, url}).dump(), fmt::format(R"({{"found":true,"text":"{}"}})", url));
}

// A refused data URL is answered like a picture without a code, and the reason goes to the log.
TEST_F(QrScan, AnotherMediaTypeIsNotScanned) {
  EXPECT_EQ(scan("data:image/jpeg;base64,/9j/4AAQ"), QrScanResult{});
  EXPECT_TRUE(clipboard.empty());
  EXPECT_NE(process_log::wait_for("qr scan: data url decode failed").find("unsupported data url"), std::string::npos);
}

// Gives the same symbols whatever the picture, so a test can choose payloads that are hard to
// produce as images.
class ScriptedReader final : public platform::QrReader {
 public:
  explicit ScriptedReader(std::vector<platform::QrSymbol> symbols) : symbols_(std::move(symbols)) {}
  std::vector<platform::QrSymbol> read(const platform::GreyImage&) override { return symbols_; }

 private:
  std::vector<platform::QrSymbol> symbols_;
};

// Copies byte for byte without any conversion, so a lone \xe9 stays invalid UTF-8.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(QrScan, TheFirstSymbolWithUtf8TextWins) {
  const std::string white = data_url_of(test_support::ocr::fixture("qr/url.png"));
  // The first symbol has no payload, and the second ends in a byte that opens a sequence never
  // completed, so both are passed over. The third is valid and wins before the fourth is
  // considered.
  ScriptedReader reader({{std::nullopt}, {bytes("caf\xe9")}, {bytes("second \xe2\x9c\x93")}, {bytes("third")}});
  EXPECT_EQ(scan(white, reader), (QrScanResult{true, "second \xe2\x9c\x93"}));

  // An empty payload is still valid text: it counts as found and is copied, unlike a missing
  // payload.
  ScriptedReader empty_payload({{bytes("")}});
  EXPECT_EQ(scan(white, empty_payload), (QrScanResult{true, ""}));
  EXPECT_EQ(clipboard.back(), "");

  // A failed copy is logged but does not turn a found code into a miss. This comes last because
  // the error stays set for later scans.
  clipboard_error = "clipboard held by another program";
  ScriptedReader one({{bytes("x")}});
  EXPECT_EQ(scan(white, one), (QrScanResult{true, "x"}));
  EXPECT_NE(process_log::wait_for("qr scan: clipboard copy failed").find("clipboard held by another program"),
            std::string::npos);
}

TEST(QrGrey, Bt709LumaRoundedHalfAwayFromZero) {
  // With the BT.709 weights 0.2126, 0.7152 and 0.0722, pure red gives 54.2, green 182.4 and blue
  // 18.4. The alphas of 0 and 9 change nothing, and the near-black pixel must stay 1 even if its
  // weighted sum falls just short of 1.
  const core::image_codec::RgbaImage image{5, 1, {255, 255, 255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 9, 1, 1, 1, 255}};
  EXPECT_EQ(grey_bt709(image).pixels, (std::vector<std::uint8_t>{255, 54, 182, 18, 1}));
}

}  // namespace
}  // namespace tarvio::ocr
