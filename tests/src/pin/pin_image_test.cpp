// SPDX-License-Identifier: MIT
#include "pin/pin_image.hpp"

#include <gtest/gtest.h>

#include "core/image_data.hpp"
#include "core/image_file.hpp"
#include "pin/pin_download.hpp"
#include "pin_fixture.hpp"
#include "test_support/loopback_http_server.hpp"

namespace tarvio::pin::host {
namespace {

using testing::PinTest;
using testing::png_of;
namespace fake = platform::fake;
using Reply = test_support::LoopbackHttpServer::Reply;

// Checks how a picture gets into a pin and out of it again. Downloads run against a loopback
// server and must end in a picture or in one specific error code. The fixture tests then replace
// the picture of a stored pin or export a rendering, and look for the outcome in the store, the
// event records, the clipboard or the file written. Records add up within a test, so the expected
// counts depend on the order of the calls.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PinDownload, EveryCheckHasItsOwnCode) {
  test_support::LoopbackHttpServer server;
  const auto base = server.base_url();
  const std::string png = as_text(png_of(3, 2));
  std::string exact = png;
  // 20971520 is 20 * 1024 * 1024, the largest body that still passes; /huge and /endless go one
  // byte over it.
  exact.resize(20971520, '\0');  // bytes after the picture's end are ignored
  server.route("/png", {Reply(200, png)});
  server.route("/moved", {Reply(302, "", false, {{"Location", "/png"}})});
  server.route("/to-ftp", {Reply(302, "", false, {{"Location", "ftp://127.0.0.1/a.png"}})});
  Reply huge(200, "x");
  // The body is a single byte, so only the declared length can get this reply refused.
  huge.declared_length = 20971521;
  server.route("/huge", {huge});
  server.route("/endless", {Reply(200, std::string(20971521, 'a'), true)});
  server.route("/exact", {Reply(200, exact)});
  server.route("/page", {Reply(200, "<!doctype html><p>not a picture</p>")});
  struct Case {
    std::string url;
    std::optional<DownloadError> error;
  };
  // No error means the download must succeed. Appending to base works because it ends in a slash.
  // The long address is padded to 2049 characters in total, however many digits the server's port
  // takes. A foreign scheme has its own code only when it is in the given address; reached through
  // a redirect it counts as a network error.
  const std::vector<Case> cases = {
      {base + "png", {}},
      {base + "moved", {}},
      {base + "exact", {}},
      {base + "missing", DownloadError::HttpError},
      {base + "to-ftp", DownloadError::NetworkError},
      {base + "huge", DownloadError::ResponseTooLarge},
      {base + "endless", DownloadError::ResponseTooLarge},
      {base + "page", DownloadError::InvalidImage},
      {"ftp://127.0.0.1/a.png", DownloadError::UnsupportedProtocol},
      {"127.0.0.1/a.png", DownloadError::InvalidUrl},
      {base + std::string(2049 - base.size(), 'a'), DownloadError::UrlTooLong},
      {"::" + std::string(3000, ' '), DownloadError::InvalidUrl},  // parsing comes before the length
  };
  for (const auto& c : cases) {
    auto got = download_image(c.url);
    if (c.error) {
      ASSERT_FALSE(got) << c.url.substr(0, 80);
      EXPECT_EQ(download_error_code(got.error()), download_error_code(*c.error)) << c.url.substr(0, 80);
    } else {
      // The streamed part is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(got) << c.url.substr(0, 80) << " " << download_error_code(got.error());
      EXPECT_EQ(got->width, 3u);
    }
  }
  EXPECT_EQ(server.requests("/huge"), 1);
}

TEST(PinDownload, ASilentServerRunsIntoTheTimeLimit) {
  test_support::ScriptedHttpServer silent(test_support::ScriptedHttpServer::Mode::NeverAnswer);
  DownloadLimits limits;
  limits.total_time = std::chrono::milliseconds(300);
  auto got = download_image(silent.url("a.png"), limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), DownloadError::NetworkError);
}

class PinImage : public PinTest {
 protected:
  void SetUp() override {
    add_pin("p", {10, 20, 400, 300}, 1);
    edit_store([](PinStore& s) {
      s.pins["p"].text = "card";
      s.pins["p"].rotation = 90;
    });
  }
};

TEST_F(PinImage, AReplacementKeepsTheBoxAndDropsTheText) {
  // At 8:1 the picture does not match the 4:3 box, so a box reshaped to suit it would show up
  // below.
  fake::desktop().clipboard_png = png_of(800, 100);
  ASSERT_TRUE(replace_from_clipboard(holder, app, "p"));
  auto pin = store().pins.at("p");
  EXPECT_EQ(pin.bounds, (Rect{10, 20, 400, 300}));
  EXPECT_EQ(pin.width, 800);
  EXPECT_EQ(pin.height, 100);
  EXPECT_FALSE(pin.text);
  EXPECT_EQ(pin.rotation, 90);
  auto record = records("shared-pin-replace")[0];
  EXPECT_EQ(record["ok"], true);
  EXPECT_EQ(record["source"], "clipboard");
  EXPECT_EQ(pushed().size(), 1u);
}

TEST_F(PinImage, FailedReplacementsAnswerFalse) {
  EXPECT_FALSE(replace_from_clipboard(holder, app, "p"));  // nothing on the clipboard
  EXPECT_EQ(records("shared-pin-replace").back()["source"], "clipboard");
  // An empty path and one of 32769 characters are turned away before a record is written, so the
  // count stays at the one from the clipboard attempt.
  EXPECT_FALSE(replace_from_path(holder, app, "p", ""));
  EXPECT_FALSE(replace_from_path(holder, app, "p", std::string(32769, 'a')));
  EXPECT_EQ(records("shared-pin-replace").size(), 1u);  // too short or long: no record
  const auto png = png_of(4, 4);
  test_support::write_file(dir / "a.JPG", as_text(png));  // a PNG under a JPEG name
  EXPECT_FALSE(replace_from_path(holder, app, "p", (dir / "a.JPG").string()));
  EXPECT_EQ(records("shared-pin-replace").back()["source"], "path");
  // The same bytes pass here, which shows that upper-case extensions are accepted and that a.JPG
  // failed because name and content disagree.
  test_support::write_file(dir / "b.PNG", as_text(png));
  EXPECT_TRUE(replace_from_path(holder, app, "p", (dir / "b.PNG").string()));
  EXPECT_FALSE(replace_from_url(holder, app, "p", "ftp://example.invalid/a.png"));
  EXPECT_EQ(records("shared-pin-replace").back()["error"], "unsupported-protocol");
  // 2 * 2 pixels of 4 bytes make 16, so the image is well formed and it is the unknown id that
  // fails the call.
  core::image_codec::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 9)};
  EXPECT_FALSE(replace_pin_image(holder, app, "gone", image, "url"));
  EXPECT_FALSE(records("shared-pin-replace").back().contains("error"));
}

TEST_F(PinImage, QuickExportCopiesThePagesRendering) {
  const auto url = core::image_data::png_data_url(png_of(6, 4));
  // No stored pin has this id: the picture comes from the data URL handed in, not from the store.
  EXPECT_TRUE(export_pin_image(holder, app, "any-id", url, "quick"));
  ASSERT_TRUE(fake::desktop().clipboard_png);
  EXPECT_EQ(core::image_codec::decode_png(fake::desktop().clipboard_png->data(), fake::desktop().clipboard_png->size())->width, 6u);
  EXPECT_EQ(records("pin-export")[0]["kind"], "copy");
  // A JPEG data URL, a short or a broken one: nothing.
  EXPECT_FALSE(export_pin_image(holder, app, "p", "data:image/jpeg;base64,/9j/4AAQ", "quick"));
  EXPECT_FALSE(export_pin_image(holder, app, "p", "data:image/png;base64,", "quick"));
  EXPECT_FALSE(export_pin_image(holder, app, "p", "data:image/png;base64,!!!!", "quick"));
  EXPECT_EQ(records("pin-export").size(), 1u);
}

TEST_F(PinImage, SavedExportsPickTheFormatByTheName) {
  const auto url = core::image_data::png_data_url(png_of(6, 4, 200, 0, 0, 0));  // fully transparent red
  values->chosen_path = (dir / "out.JPEG").string();
  ASSERT_TRUE(export_pin_image(holder, app, "p", url, "dialog"));
  auto jpeg = test_support::read_file(dir / "out.JPEG");
  // char may be signed: without the cast 0xff could read as -1 and would not compare equal to
  // 0xffu.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xffu);
  EXPECT_EQ(records("pin-export")[0]["format"], "jpeg");
  values->chosen_path = (dir / "out.webp").string();
  ASSERT_TRUE(export_pin_image(holder, app, "p", url, "dialog"));
  // The name asks for webp, but both the content and the recorded format fall back to PNG.
  EXPECT_EQ(test_support::read_file(dir / "out.webp").substr(1, 3), "PNG");
  EXPECT_EQ(records("pin-export")[1]["format"], "png");
  values->chosen_path.reset();  // cancelled
  EXPECT_FALSE(export_pin_image(holder, app, "p", url, "dialog"));
  // No temporary files are left beside the targets.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3);  // report, out.JPEG, out.webp
}

TEST_F(PinImage, JpegExportsLayTheTransparencyOverWhite) {
  core::image_codec::RgbaImage clear{16, 8, {}};
  for (int i = 0; i < 16 * 8; ++i) clear.rgba.insert(clear.rgba.end(), {200, 0, 0, 0});
  auto jpeg = encode_export_jpeg(clear);
  ASSERT_TRUE(jpeg);
  auto back = core::image_file::decode_jpeg(jpeg->data(), jpeg->size());
  ASSERT_TRUE(back);
  for (int c = 0; c < 3; ++c) EXPECT_GE(back->rgba[c], 250) << c;  // white, not the hidden red or black
  auto png = encode_rgba_png({1, 1, {1, 2, 3, 255}});
  ASSERT_TRUE(png);
  // Eight signature bytes, four each for chunk length, type, width and height, then one for the
  // bit depth put the colour type at 8 + 16 + 1 = 25.
  EXPECT_EQ((*png)[25], 6);  // colour type RGBA, also when opaque
}

TEST_F(PinImage, TestModeSavesIntoTheTestFolderWithoutADialog) {
  env.set("E2E", "1");
  const auto url = core::image_data::png_data_url(png_of(6, 4));
  EXPECT_FALSE(export_pin_image(holder, app, "p", url, "dialog"));  // no folder set
  std::filesystem::create_directories(dir / "saved");
  // The two trailing slashes must go: the expected path has a single one before the file name.
  env.set("E2E_SAVE_DIR", (dir / "saved").string() + "//");
  ASSERT_TRUE(export_pin_image(holder, app, "p", url, "dialog"));
  const std::string path = records("pin-export")[0]["path"];
  EXPECT_TRUE(path.starts_with((dir / "saved").string() + "/pin-Pin-")) << path;
  EXPECT_TRUE(path.ends_with(".png"));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(values->dialogs, 0);
}

TEST_F(PinImage, ColourTextsGoToTheClipboard) {
  for (const char* text : {"#A1B2C3", "RGB(1, 2, 3)", "rgb(4, 5, 6)"}) {
    color_copied(holder, text);
    EXPECT_EQ(fake::desktop().clipboard_text, text);
  }
  // A missing #, another colour function and an empty text are ignored, so the records stay at
  // three.
  for (const char* text : {"A1B2C3", "hsl(1, 2%, 3%)", ""}) color_copied(holder, text);
  EXPECT_EQ(records("shared-pin-color-copied").size(), 3u);
}

}  // namespace
}  // namespace tarvio::pin::host
