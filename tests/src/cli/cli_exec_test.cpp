// SPDX-License-Identifier: MIT
#include "cli/cli_exec.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/capture_fakes.hpp"
#include "core/image_codec.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fake = platform::fake;
namespace fs = std::filesystem;
using tarvio::cli::Snip;
using tarvio::cli::SnipRect;

// Two displays; the left one (origin -40, 0; 40 × 30) comes first in the
// list, each pixel's red and green bytes are its virtual-screen x and y.
void two_displays() {
  // The fake desktop is shared by the tests of this program, so displays, clipboard and failure
  // hooks left by an earlier test are cleared first.
  fake::reset();
  // The left display is given second here, yet a snip without a rectangle must return its 40 × 30
  // pixels. The choice therefore does not follow the order of this list.
  fake::desktop().monitors = {{"DISPLAY1", 0, 0, 64, 48, 96}, {"DISPLAY2", -40, 0, 40, 30, 96}};
  auto& d = fake::desktop();
  // The virtual screen is the box around both displays: from -40 to 64 is 104 pixels wide, and the
  // taller display makes it 48 high.
  d.screen_x = -40;
  d.screen_y = 0;
  d.screen_width = 104;
  d.screen_height = 48;
  // Filling with 255 makes every pixel opaque; the loop below rewrites the three colour bytes and
  // leaves alpha alone.
  d.screen_rgba.assign(std::size_t{104} * 48 * 4, 255);
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 104; ++x) {
      // Rows lie one after another without padding. x counts from the left edge of the buffer, so
      // virtual x 50 is stored as red 90. Both coordinates stay below 256 and fit a byte, which
      // lets a test tell from one pixel where a cut began.
      auto* p = &d.screen_rgba[(std::size_t{y} * 104 + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  }
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

class CliExec : public ::testing::Test {
 protected:
  // The services start as the real ones and belong to the fixture object, so an entry replaced in
  // one test is gone in the next. The working folder is replaced here so that relative output
  // names are reported under dir.
  CliExec() {
    two_displays();
    services.current_dir = [this] { return std::optional<fs::path>(dir.path()); };
  }

  // Runs the command inside the test process, with both streams caught in memory. The texts are
  // copied into the result before the streams go out of scope.
  Ran run(const tarvio::cli::CliCommand& command) {
    std::ostringstream out, err;
    tarvio::cli_exec::Console console{out, err};
    const int status = tarvio::cli_exec::execute(command, console, services);
    return {status, out.str(), err.str()};
  }

  test_support::TempDir dir;
  tarvio::cli_exec::Services services = tarvio::cli_exec::system_services();
};

// The ASSERT_ macros need a function that returns void, so a failed decode is recorded with
// EXPECT_TRUE and an empty image is handed back.
tarvio::core::image_codec::RgbaImage read_png(const fs::path& file) {
  const std::string bytes = test_support::read_file(file);
  auto image = tarvio::core::image_codec::decode_png(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(image.has_value());
  return image.value_or(tarvio::core::image_codec::RgbaImage{});
}

TEST_F(CliExec, SnipCutsTheFirstDisplayOfTheList) {
  struct Case {
    std::optional<SnipRect> rect;
    std::uint32_t width, height;
    std::uint8_t first_x, first_y;  // virtual-screen x + 40 of the first pixel, and y
  };
  const Case cases[] = {
      {{}, 40, 30, 0, 0},                           // the whole leftmost display
      {SnipRect{10, 20, 300, 200}, 40, 10, 50, 20},  // measured from x = 0: past the display's right edge
      {SnipRect{0, 0, 1, 1}, 1, 1, 40, 0},
  };
  // Rectangles are in virtual-screen pixels; the first display starts at -40,
  // so x 0..39 of a rect lie at its pixels 40.. — beyond its right edge.
  for (const auto& c : cases) {
    auto snip = Snip{};
    snip.rect = c.rect;
    snip.out = (dir / "a.png").string();
    const auto result = run(snip);
    // The first display covers x -40 to -1, so a rectangle starting at 0 already lies one pixel
    // beyond it. Such a snip is refused instead of being moved or taken from the other display,
    // and there is no image to inspect.
    if (c.rect && c.rect->x >= 0) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "snip 失败: 区域超出屏幕\n");
      continue;
    }
    // Stops here on failure, since the lines below read the written file.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto image = read_png(dir / "a.png");
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgba[0], c.first_x);
    EXPECT_EQ(image.rgba[1], c.first_y);
  }
}

TEST_F(CliExec, SnipRectInsideTheDisplayIsShortenedAtItsEdges) {
  // With the display at 0 as the sole one, a rectangle with positive coordinates can lie inside
  // it. The pixel buffer still begins at -40.
  fake::desktop().monitors = {{"DISPLAY1", 0, 0, 64, 48, 96}};
  auto snip = Snip{};
  // The display ends at 64 × 48, so 64 - 50 leaves a width of 14 and 48 - 40 a height of 8. Those
  // sizes are reported, not the 100 asked for.
  snip.rect = SnipRect{50, 40, 100, 100};
  snip.out = "cut.png";
  // The process moves to the same folder that the services report, so the relative name is written
  // where the output says it is.
  fs::current_path(dir.path());
  const auto result = run(snip);
  ASSERT_EQ(result.status, 0) << result.err;
  // The comparison is by text: ordered_json keeps the keys as listed, so their alphabetical order,
  // the absolute path and the single closing line break are all part of what scripts may rely on.
  EXPECT_EQ(result.out, nlohmann::ordered_json({{"clipboard", false}, {"height", 8}, {"ok", true},
                                                {"saved", (dir / "cut.png").string()}, {"width", 14}})
                                .dump() + "\n");
  const auto image = read_png(dir / "cut.png");
  EXPECT_EQ(image.rgba[0], 90);  // x 50 sits at index 90 of the fake screen
  EXPECT_EQ(image.rgba[1], 40);
}

TEST_F(CliExec, SnipOutputsByOutAndClipboard) {
  fs::current_path(dir.path());
  struct Case {
    // Absent and empty differ. Without a path the default file is written unless the clipboard is
    // asked for; an empty path means no file, so without the clipboard nothing is left to do and
    // the snip fails.
    std::optional<std::string> out;
    bool clipboard;
    int status;
    std::string file;  // written, relative to dir; empty: none
    bool on_clipboard;
  };
  const Case cases[] = {
      {{}, false, 0, "screenshot.png", false}, {{}, true, 0, "", true},
      {"", true, 0, "", true},                 {"", false, 1, "", false},
      {"x.png", false, 0, "x.png", false},     {"y.png", true, 0, "y.png", true},
  };
  for (const auto& c : cases) {
    // The clipboard outlives a run, so an image from the previous row would pass for this one's.
    fake::desktop().clipboard_png.reset();
    // The first row writes this file, and the failing row later checks that it does not exist.
    fs::remove(dir / "screenshot.png");
    Snip snip;
    snip.out = c.out;
    snip.clipboard = c.clipboard;
    const auto result = run(snip);
    EXPECT_EQ(result.status, c.status) << c.out.value_or("<none>") << c.clipboard;
    if (c.status == 1) {
      EXPECT_EQ(result.err, "snip: --out 与 --clipboard 至少给一个\n");
      EXPECT_FALSE(fs::exists(dir / "screenshot.png"));
      continue;
    }
    const auto line = nlohmann::json::parse(result.out);
    // When no file was written, "saved" is still there as an empty text.
    EXPECT_EQ(line["saved"], c.file.empty() ? "" : (dir / c.file).string());
    EXPECT_EQ(line["clipboard"], c.clipboard);
    if (!c.file.empty()) {
      EXPECT_TRUE(fs::exists(dir / c.file));
    }
    EXPECT_EQ(fake::desktop().clipboard_png.has_value(), c.on_clipboard);
  }
}

TEST_F(CliExec, SnipFormatPicksTheEncoderAndKeepsTheDefaultName) {
  fs::current_path(dir.path());
  // The format is matched exactly and in lower case. "JPG" and "webp" are not refused but give a
  // PNG, for which the quality of 50 is accepted as well.
  const std::pair<std::string, bool> formats[] = {{"jpg", true}, {"jpeg", true}, {"JPG", false}, {"webp", false}};
  for (const auto& [format, jpeg] : formats) {
    Snip snip;
    snip.format = format;
    snip.quality = 50;
    ASSERT_EQ(run(snip).status, 0);
    // The default name keeps its .png ending even when the contents are JPEG, so the encoder is
    // told from the first bytes: FF D8 for JPEG, the letters PNG from the second byte on for PNG.
    const std::string bytes = test_support::read_file(dir / "screenshot.png");
    EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xD8", jpeg) << format;
    EXPECT_EQ(bytes.substr(1, 3) == "PNG", !jpeg) << format;
  }
}

TEST_F(CliExec, SnipFailures) {
  Snip snip;
  // The parent folder does not exist and is not created; the system's reason ends the message.
  snip.out = (dir / "missing" / "a.png").string();
  auto result = run(snip);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "snip 失败: 写文件 " + *snip.out + ": No such file or directory\n");

  services.list_displays = [] { return std::vector<tarvio::core::capture::DisplayArea>{}; };
  EXPECT_EQ(run(Snip{}).err, "snip 失败: 无法捕获屏幕\n");
  // A lookup that throws is reported just like an empty list, and the exception does not leave
  // execute.
  services.list_displays = []() -> std::vector<tarvio::core::capture::DisplayArea> { throw std::runtime_error("x"); };
  EXPECT_EQ(run(Snip{}).err, "snip 失败: 无法捕获屏幕\n");

  // The screen refuses the pixels after the display was found: whichever way
  // the snip reads them, nothing is written, and the capture's failure comes
  // before the conflict of the outputs.
  services.list_displays = tarvio::cli_exec::system_services().list_displays;
  // The display lookup has to work again by now, or the same message would come from there and the
  // refused pixels would go untested.
  fake::desktop().capture_fails_at = [](std::int64_t, std::int64_t) { return true; };
  fs::current_path(dir.path());
  // The pairs cover file alone, file with clipboard, no output at all and clipboard alone. The
  // third would otherwise end with the message about missing outputs.
  for (const auto& [out, clipboard] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"a.png", false}, {"a.png", true}, {"", false}, {{}, true}}) {
    Snip snip;
    snip.out = out;
    snip.clipboard = clipboard;
    result = run(snip);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "snip 失败: 无法捕获屏幕\n") << out.value_or("<none>") << clipboard;
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fake::desktop().clipboard_png.has_value());
  }
  EXPECT_TRUE(result.out.empty());
}

}  // namespace
