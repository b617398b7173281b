// SPDX-License-Identifier: MIT
#include "core/saving.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <future>
#include <thread>

#include "platform/fake/fake_app.hpp"
#include "snip/snip.hpp"
#include "core/image_data.hpp"
#include "snip/snip_save_session.hpp"
#include "core/state.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::core::saving {
namespace {

using core::image_codec::RgbaImage;

// 2024-05-07 09:15:02 UTC.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1715073302));
constexpr std::string_view kName = "Screenshot-20240507-091502.png";

// Repeats one colour for every pixel, giving width * height * 4 bytes.
RgbaImage solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  return image;
}

// Save requests carry their picture as a PNG data URL, so the tests encode it the way a caller
// would.
std::string data_url(const RgbaImage& image) {
  return core::image_data::png_data_url(*core::image_data::encode_png(image));
}

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
  auto text = test_support::read_file(path);
  return {text.begin(), text.end()};
}

// Decodes a JPEG to RGB for checks.
RgbaImage decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  // The result holds three bytes per pixel although its type is named for four: pixel n starts at
  // n * 3. The standard error handler ends the process on a fatal error, so check that the bytes
  // are a JPEG before calling this.
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  // The handler has to be in place before the decoder is created, because creation can already
  // report an error.
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Reading the header fills in the default output format and starting the decoder fixes it, so
  // the colour space can only be chosen between the two.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size is known only once decompression has started.
  RgbaImage out{info.output_width, info.output_height, {}};
  std::vector<std::uint8_t> row(info.output_width * 3);
  // Each call that reads a row moves output_scanline on, which ends the loop. All rows must be
  // read before the decoder may be finished.
  while (info.output_scanline < info.output_height) {
    auto* p = row.data();
    jpeg_read_scanlines(&info, &p, 1);
    out.rgba.insert(out.rgba.end(), row.begin(), row.end());
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// The size check comes first so that a short or empty file is simply not a match, with no read
// past its end.
bool is_jpeg(const std::vector<std::uint8_t>& bytes) { return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }
bool is_png(const std::vector<std::uint8_t>& bytes) { return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P'; }

// A session that records what the save does to it.
struct RecordingSession : SaveSessionPort {
  bool active = true;
  bool saving = false;
  int cleared = 0;
  std::vector<std::string> labels{"overlay-1", "overlay-2"};
  std::vector<SavedCapture> finished;
  // Refuses when there is no session or a save is already running, and then leaves the flag as it
  // was.
  bool set_saving() override {
    if (!active || saving) return false;
    saving = true;
    return true;
  }
  // No session gives nullopt, which differs from a session without overlays.
  std::optional<std::vector<std::string>> active_overlay_labels() override {
    if (!active) return std::nullopt;
    return labels;
  }
  void clear_saving_flag() override {
    saving = false;
    // Counts the calls, so that tests can tell a save that began and released the flag from one
    // refused at the start.
    ++cleared;
  }
  void finish_session(const SavedCapture& saved) override {
    finished.push_back(saved);
    // A finished session is closed, so a test that saves again first sets active back to true.
    active = false;
  }
};

class SaveImage : public ::testing::Test {
 protected:
  void SetUp() override {
    guard.set("TZ", "UTC");
    tzset();
    env.settings = [this] { return settings; };
    env.env = [this](const char* name) -> std::optional<std::string> {
      auto found = vars.find(name);
      // A missing variable gives nullopt and an empty one gives an empty string, so tests can try
      // both.
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
    env.now = [] { return kWhen; };
    env.desktop_dir = [this]() -> std::optional<std::filesystem::path> { return desktop; };
    env.desktop_dir_fallback = [this] { return dir / "fallback"; };
    env.window_shown = [this](std::string_view label) {
      return std::find(windows.begin(), windows.end(), label) != windows.end();
    };
    env.choose_path = [this](const SaveDialogRequest& request) {
      // The request is recorded before the answer is given. An unset chosen stands for a cancelled
      // dialog.
      dialogs.push_back(request);
      return chosen;
    };
    env.queue_sync = [this](const std::string& name, const std::vector<std::uint8_t>& bytes) {
      queued.emplace_back(name, bytes);
    };
  }
  void TearDown() override { tzset(); }

  SaveImageRequest request(std::string mode, const RgbaImage& image) {
    // The rectangle takes its size from the picture, with a fixed position of 10, 20 and display 7
    // that the tests look for again in the finished session.
    return {data_url(image), {10, 20, static_cast<std::int64_t>(image.width), static_cast<std::int64_t>(image.height)}, 7,
            std::move(mode)};
  }

  test_support::EnvGuard guard;
  test_support::TempDir dir;
  core::config::Settings settings;
  std::map<std::string, std::string> vars;
  std::optional<std::filesystem::path> desktop;
  // The session lists overlay-1 first but only overlay-2 is on screen, so picking a dialog's
  // parent by list order alone would give the wrong one.
  std::vector<std::string> windows{"overlay-2"};
  std::optional<std::string> chosen;
  std::vector<SaveDialogRequest> dialogs;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> queued;
  RecordingSession session;
  SaveEnvironment env;
};

TEST_F(SaveImage, TestModeWritesIntoTheTestFolderAndEndsTheSession) {
  // The two trailing slashes must not appear in the resulting path. The folder does not exist yet,
  // so the save has to create it.
  vars = {{"E2E", "1"}, {"E2E_SAVE_DIR", (dir / "e2e").string() + "//"}};
  // A quick-save path is configured too, to show that test mode ignores it.
  settings.output.quickSavePath = (dir / "never").string();
  auto image = solid(30, 20, {1, 2, 3, 255});
  auto quick = save_image(request("quick", image), session, env);
  const auto path = dir / "e2e" / ("quick-" + std::string(kName));
  ASSERT_TRUE(quick.saved);
  // Comparing the dumped text of an ordered object checks the order of the members as well as
  // their values.
  EXPECT_EQ(quick.to_json().dump(),
            nlohmann::ordered_json({{"saved", true}, {"path", path.string()}, {"format", "png"}, {"width", 30},
                                    {"height", 20}})
                .dump());
  auto written = bytes_of(path);
  auto decoded = core::image_codec::decode_png(written.data(), written.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, image.rgba);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, "quick-" + std::string(kName));
  EXPECT_EQ(queued[0].second, written) << "the file and the upload are the same bytes";
  ASSERT_EQ(session.finished.size(), 1u);
  EXPECT_EQ(session.finished[0].path, path.string());
  EXPECT_EQ(session.finished[0].format, "png");
  EXPECT_EQ(session.finished[0].rect, (Rect{10, 20, 30, 20}));
  EXPECT_EQ(session.finished[0].displayId, 7);
  // The flag is released once after a successful save as well.
  EXPECT_EQ(session.cleared, 1);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));

  session.active = true;
  // Any mode other than "quick" is named as a dialog save, but in test mode it still writes
  // straight to the folder.
  EXPECT_TRUE(save_image(request("anything", image), session, env).saved);
  EXPECT_TRUE(std::filesystem::exists(dir / "e2e" / ("dialog-" + std::string(kName))));
  EXPECT_TRUE(dialogs.empty()) << "test mode never opens a dialog";
}

TEST_F(SaveImage, SavesThatWriteNothingLeaveTheSessionOpen) {
  auto image = solid(4, 4, {9, 9, 9, 255});
  vars = {{"E2E", "1"}};
  // Test mode without a folder saves nothing and gives no message, as this is not a failed write.
  EXPECT_EQ(save_image(request("quick", image), session, env).to_json().dump(), R"({"saved":false})");
  // An empty folder name counts like a missing one.
  vars["E2E_SAVE_DIR"] = "";
  EXPECT_FALSE(save_image(request("quick", image), session, env).saved);
  vars["E2E_SAVE_DIR"] = dir.path().string();
  auto bad = request("quick", image);
  // Only a PNG data URL is accepted. A picture labelled as another type is refused before anything
  // is written or queued.
  bad.pngDataUrl = "data:image/jpeg;base64,AAAA";
  EXPECT_FALSE(save_image(bad, session, env).saved);
  // One release for each of the three saves above, as each had set the flag before it gave up.
  EXPECT_EQ(session.cleared, 3);
  EXPECT_TRUE(session.finished.empty());
  EXPECT_TRUE(session.active);
  EXPECT_TRUE(queued.empty());

  // No session, or a save already running: refused without touching the flag.
  session.saving = true;
  EXPECT_FALSE(save_image(request("quick", image), session, env).saved);
  EXPECT_TRUE(session.saving);
  session.saving = false;
  session.active = false;
  EXPECT_FALSE(save_image(request("quick", image), session, env).saved);
  // Still three: a save that never got the flag must not release it, or it would unlock the save
  // that holds it.
  EXPECT_EQ(session.cleared, 3);
}

TEST_F(SaveImage, QuickModeExpandsThePathAndCreatesItsFolder) {
  // Tokens in folder names are expanded too: the clock gives shots/2024/05 and the name
  // cap-09-15-02.png. None of these folders exist beforehand.
  settings.output.quickSavePath = (dir / "shots" / "$yyyy$" / "$MM$" / "cap-$HH-mm-ss$").string();
  auto image = solid(5, 3, {0, 0, 255, 255});
  auto result = save_image(request("quick", image), session, env);
  ASSERT_TRUE(result.saved);
  EXPECT_EQ(*result.path, (dir / "shots" / "2024" / "05" / "cap-09-15-02.png").string());
  EXPECT_TRUE(is_png(bytes_of(*result.path)));
  // The upload gets the bare file name, without its folders.
  EXPECT_EQ(queued.at(0).first, "cap-09-15-02.png");

  // No quick-save path: the desktop, else its fallback, with the default name.
  settings.output.quickSavePath.clear();
  session.active = true;
  desktop = dir / "desk";
  std::filesystem::create_directories(*desktop);
  result = save_image(request("quick", image), session, env);
  EXPECT_EQ(*result.path, (dir / "desk" / kName).string());
  session.active = true;
  // Without a desktop the fallback folder is used, and the save creates it as it does the folder
  // of a quick-save path.
  desktop.reset();
  result = save_image(request("quick", image), session, env);
  EXPECT_EQ(*result.path, (dir / "fallback" / kName).string());
  EXPECT_TRUE(std::filesystem::exists(*result.path));
}

// Where a start looks for what killed saves left: where a save would go now.
TEST_F(SaveImage, SaveFoldersAreWhereSavesGoNow) {
  using Folders = std::vector<std::filesystem::path>;
  // With a quick-save path both its folder and the desktop are expected, in that order, since a
  // dialog save still starts on the desktop. In test mode only the test folder counts, and without
  // one the list is empty. Dates in folder names are expanded with the current time.
  struct Case {
    const char* name;
    std::string quick_path;
    std::optional<std::filesystem::path> desktop;
    std::map<std::string, std::string> vars;
    Folders expected;
  } cases[] = {
      {"quick-save path with dates", (dir / "shots" / "$yyyy$" / "cap").string(), dir / "desk", {},
       {dir / "shots" / "2024", dir / "desk"}},
      {"on the desktop", "", dir / "desk", {}, {dir / "desk"}},
      {"no desktop", "", std::nullopt, {}, {dir / "fallback"}},
      {"test mode", (dir / "shots" / "cap").string(), dir / "desk", {{"E2E", "1"}, {"E2E_SAVE_DIR", (dir / "e2e").string()}},
       {dir / "e2e"}},
      {"test mode without a test folder", "", dir / "desk", {{"E2E", "1"}}, {}},
  };
  for (const auto& c : cases) {
    settings.output.quickSavePath = c.quick_path;
    desktop = c.desktop;
    vars = c.vars;
    EXPECT_EQ(save_folders(settings, env), c.expected) << c.name;
  }
}

TEST_F(SaveImage, DialogCancelKeepsTheSessionAndASecondSaveWorks) {
  // The colon is not allowed in a file name, so the suggested name below has an underscore in its
  // place.
  settings.output.namingTemplate = "cap:{timestamp}";
  desktop = dir.path();
  windows = {"overlay-2", "scroll-hud"};
  auto image = solid(8, 6, {200, 100, 50, 255});
  // chosen is still unset, so the dialog is cancelled: the result carries no message, and the
  // session stays open with its flag released.
  EXPECT_EQ(save_image(request("dialog", image), session, env).to_json().dump(), R"({"saved":false})");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].parent_label, "overlay-2") << "the first overlay still on screen";
  EXPECT_EQ(dialogs[0].start_folder, dir.path().string());
  EXPECT_EQ(dialogs[0].suggested_name, "cap_20240507-091502.png");
  EXPECT_TRUE(session.active);
  EXPECT_FALSE(session.saving);

  chosen = (dir / "picked.Jpeg").string();
  // None of the session's overlays are on screen now, so the dialog falls back to the HUD as its
  // parent.
  windows = {"scroll-hud"};
  desktop.reset();
  auto result = save_image(request("dialog", image), session, env);
  ASSERT_TRUE(result.saved);
  // The format follows the extension of the chosen path in any case, so .Jpeg writes a JPEG.
  EXPECT_EQ(result.format, "jpeg");
  EXPECT_EQ(dialogs[1].parent_label, "scroll-hud");
  EXPECT_EQ(dialogs[1].start_folder, std::nullopt) << "the fallback folder is not used for the dialog";
  EXPECT_TRUE(is_jpeg(bytes_of(*chosen)));
  EXPECT_EQ(session.finished.at(0).format, "jpeg");
  EXPECT_EQ(session.finished.at(0).width, 8u);

  // A chosen path is taken as it is: no folder is made for it.
  session.active = true;
  windows.clear();
  chosen = (dir / "missing" / "x.png").string();
  EXPECT_FALSE(save_image(request("dialog", image), session, env).saved);
  // With no window on screen the dialog is opened without a parent.
  EXPECT_EQ(dialogs[2].parent_label, std::nullopt);
  EXPECT_TRUE(session.active);
}

// Pixels a PNG cannot squeeze: its file is about as large as the pixels.
RgbaImage noise(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // A fixed start value gives the same pixels on every run.
  std::uint32_t state = 12345;
  for (auto& byte : image.rgba) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after very few steps and
    // would compress well.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// Files may grow to `bytes` only while this lives (a full disk, as a unit
// test can have one), and the kernel's signal for it is ignored, as a write
// beyond it then fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // By default this signal ends the process, so it is ignored before the limit goes down. The
    // old handler is kept for the destructor.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before_;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without extra rights.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undoes the steps in reverse: the limit is lifted while the signal is still ignored, then the
  // old handler returns.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit before_{};
  void (*old_handler_)(int) = nullptr;
};

// Lists everything in the folder, so a temporary file left behind shows up as well. Directory
// order is not specified, hence the sort.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save whose write fails leaves nothing under the name (an older file
// stays as it was), keeps the session open for another try and says why in
// the user's language.
TEST_F(SaveImage, AFailedWriteLeavesNoFileKeepsTheSessionAndSaysWhy) {
  const auto folder = dir / "shots";
  std::filesystem::create_directories(folder);
  // The clock stands at 09:15:02, so the name becomes Shot-091502.png.
  settings.output.quickSavePath = (folder / "Shot-$HHmmss$.png").string();
  const auto target = folder / "Shot-091502.png";
  // 200 * 200 * 4 is 160,000 bytes of noise, well above the 65,536 the limit allows, so the write
  // breaks off partway.
  const auto image = noise(200, 200);
  struct Case {
    const char* name;
    std::optional<std::string> old_contents;
    std::string language;
    std::string message;
  } cases[] = {
      {"a new file", std::nullopt, "en", "Could not save " + target.string() + ": write error (File too large)"},
      {"over an older file", "the older picture", "de",
       target.string() + " konnte nicht gespeichert werden: Schreibfehler (File too large)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a known state. Removing a file that is not there is no error.
    std::filesystem::remove(target);
    if (c.old_contents) test_support::write_file(target, *c.old_contents);
    settings.language = c.language;
    SaveImageResult result;
    {
      // The limit holds for the whole process, so its scope covers the save alone and ends before
      // the test reads or writes anything else.
      FileSizeLimit full(64 * 1024);
      result = save_image(request("quick", image), session, env);
    }
    EXPECT_EQ(result.to_json().dump(), nlohmann::ordered_json({{"saved", false}, {"message", c.message}}).dump());
    if (c.old_contents) {
      EXPECT_EQ(test_support::read_file(target), *c.old_contents);
      // The older file is the only entry: its contents are untouched and nothing partial lies next
      // to it.
      EXPECT_EQ(names_in(folder), std::vector<std::string>{target.filename()});
    } else {
      EXPECT_TRUE(names_in(folder).empty()) << names_in(folder).front();
    }
    EXPECT_TRUE(session.active);
    EXPECT_FALSE(session.saving);
    EXPECT_TRUE(session.finished.empty());
    // A picture that could not be written is not handed on for upload either.
    EXPECT_TRUE(queued.empty());
  }

  // A chosen folder that does not exist; the same picture then saves.
  settings.language = "zh-CN";
  chosen = (dir / "missing" / "x.png").string();
  EXPECT_EQ(save_image(request("dialog", image), session, env).message,
            "无法保存 " + *chosen + ": 文件夹不存在");
  // With the limit gone, the session that survived the failures saves the same picture, replacing
  // the older file from the second case.
  const auto saved = save_image(request("quick", image), session, env);
  ASSERT_TRUE(saved.saved);
  EXPECT_EQ(saved.message, std::nullopt);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{target.filename()});
}

TEST(SaveFormat, FollowsTheLastComponentsExtensionInAnyCase) {
  // Only .jpg and .jpeg select JPEG, and everything else is written as PNG, even .jpe and .bmp. A
  // name such as .jpg has no extension, only a leading dot, and a dot in a folder name is ignored.
  const std::pair<const char*, SaveFormat> cases[] = {
      {"/a/cap.jpg", SaveFormat::Jpeg},   {"/a/cap.JPG", SaveFormat::Jpeg},  {"/a/cap.Jpeg", SaveFormat::Jpeg},
      {"cap.jpeg", SaveFormat::Jpeg},     {"/a/cap.png", SaveFormat::Png},   {"/a/cap.jpe", SaveFormat::Png},
      {"/a/cap.bmp", SaveFormat::Png},    {"/a/cap", SaveFormat::Png},       {"/a/.jpg", SaveFormat::Png},
      {"/a.jpg/cap", SaveFormat::Png},    {"/a/cap.tar.jpg", SaveFormat::Jpeg}, {"", SaveFormat::Png},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(save_format_for(path), format) << path;
}

TEST(SaveFormat, JpegUsesTheQualityAndKeepsColourUnderTransparency) {
  RgbaImage noisy{64, 64, {}};
  for (std::uint32_t i = 0; i < 64 * 64; ++i) {
    // The products wrap at 256, which gives neighbouring pixels very different colours, so that
    // the quality has a clear effect on the size.
    noisy.rgba.insert(noisy.rgba.end(), {std::uint8_t(i * 7), std::uint8_t(i * 13), std::uint8_t(i * 29), 255});
  }
  auto low = encode_for_save(noisy, SaveFormat::Jpeg, 10);
  auto high = encode_for_save(noisy, SaveFormat::Jpeg, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
  // Quality 0 is raised to 1, so both give identical bytes.
  EXPECT_EQ(*encode_for_save(noisy, SaveFormat::Jpeg, 0), *encode_for_save(noisy, SaveFormat::Jpeg, 1));

  // Fully transparent pixels keep their own colour in the JPEG, which has no alpha. Blending with
  // black or white would move the values far outside the tolerance of 3.
  auto clear = solid(16, 16, {200, 100, 50, 0});
  auto jpeg = encode_for_save(clear, SaveFormat::Jpeg, 95);
  ASSERT_TRUE(jpeg && is_jpeg(*jpeg));
  auto decoded = decode_jpeg(*jpeg);
  ASSERT_EQ(decoded.width, 16u);
  EXPECT_NEAR(decoded.rgba[0], 200, 3);
  EXPECT_NEAR(decoded.rgba[1], 100, 3);
  EXPECT_NEAR(decoded.rgba[2], 50, 3);
  // An image without pixels is refused rather than written as an empty file.
  EXPECT_FALSE(encode_for_save(RgbaImage{}, SaveFormat::Jpeg, 90));
  EXPECT_TRUE(is_png(*encode_for_save(clear, SaveFormat::Png, 90)));
}

TEST(TestSavePath, TrailingSeparatorsGoAndTheModeNamesTheFile) {
  using core::save_path::PathStyle;
  EXPECT_EQ(test_save_path(R"(C:\e2e\)", "dialog", "n.png", PathStyle::Windows), R"(C:\e2e\dialog-n.png)");
  // In the Windows style both kinds of slash are stripped from the end, however many there are and
  // in any mix.
  EXPECT_EQ(test_save_path(R"(C:\e2e\/\)", "quick", "n.png", PathStyle::Windows), R"(C:\e2e\quick-n.png)");
  EXPECT_EQ(test_save_path("/tmp/e2e/", "quick", "n.png"), "/tmp/e2e/quick-n.png");
  // The mode is compared with its case: only "quick" in lower case gives the quick name, and
  // "Quick" or an empty mode gives the dialog name.
  EXPECT_EQ(test_save_path("/tmp/e2e//", "Quick", "n.png"), "/tmp/e2e/dialog-n.png");
  EXPECT_EQ(test_save_path("rel", "", "n.png"), "rel/dialog-n.png");
}

TEST(SaveRequest, EveryMemberIsRequired) {
  nlohmann::json good = {{"pngDataUrl", "x"}, {"rect", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}},
                         {"displayId", -5}, {"mode", "quick"}};
  auto read = read_save_request(good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(read->displayId, -5);
  for (const char* key : {"pngDataUrl", "rect", "displayId", "mode"}) {
    // Each round starts from the complete request, so just one member is missing and the message
    // must name it.
    auto missing = good;
    missing.erase(key);
    EXPECT_EQ(read_save_request(missing).error(), fmt::format("missing field `{}`", key));
  }
  auto wrong = good;
  // A number written as a string is not converted.
  wrong["displayId"] = "1";
  EXPECT_FALSE(read_save_request(wrong));
  wrong = good;
  wrong["rect"].erase("height");
  // A member missing inside the rectangle is reported by its own name, without the path to it.
  EXPECT_EQ(read_save_request(wrong).error(), "missing field `height`");
}

// An active snip session with the overlay "overlay-1" and these windows
// (label, shown).
void open_session(platform::fake::FakeApp& app, snip::SnipStateHolder& holder,
                  std::initializer_list<std::pair<const char*, bool>> windows) {
  // A failed ASSERT leaves only this helper and not the test that called it, which is also why the
  // helper returns nothing.
  for (const auto& [label, shown] : windows) {
    platform::WindowOptions options;
    options.label = label;
    options.visible = shown;
    ASSERT_TRUE(app.build_window(options));
  }
  auto& guarded = *holder.controller->state;
  // The state is shared with the snip code, so it is changed under its mutex.
  std::lock_guard lock(guarded.mutex);
  guarded.value.active = true;
  // Only overlay-1 belongs to the session's list. Other windows given here exist in the app but
  // are not recorded as overlays.
  guarded.value.overlay_labels = {"overlay-1"};
}

// The save over the real snip state: the flag keeps a second save out, and
// the finish destroys the session's windows.
TEST(SnipSessionSave, SecondSaveIsRefusedWhileTheFirstRunsAndTheFinishClosesWindows) {
  platform::fake::FakeApp app;
  // The finish reads the history length from the settings.
  app.states().manage(std::make_shared<core::state::AppState>());
  snip::SnipStateHolder holder;
  open_session(app, holder, {{"overlay-1", true}, {"scroll-hud", true}, {"settings", true}});
  snip::save::SnipSessionPort port(holder, app);
  test_support::TempDir dir;
  std::promise<void> dialog_open;
  std::promise<std::optional<std::string>> answer;
  // A shared future can be read through the const copy of the result, and more than once, unlike a
  // plain one.
  auto answered = answer.get_future().share();
  SaveEnvironment env;
  env.settings = [] { return core::config::Settings{}; };
  env.env = [](const char*) { return std::nullopt; };
  env.now = [] { return kWhen; };
  env.desktop_dir = [] { return std::nullopt; };
  env.desktop_dir_fallback = [] { return std::filesystem::path(); };
  env.window_shown = [&app](std::string_view label) { return app.window(label) != nullptr; };
  env.choose_path = [&](const SaveDialogRequest& request) {
    EXPECT_EQ(request.parent_label, "overlay-1");
    // A promise can be set only once, so a second dialog would throw here instead of going
    // unnoticed.
    dialog_open.set_value();
    // Holds the first save inside its dialog until the test gives the answer, which keeps the
    // saving flag set meanwhile.
    return answered.get();
  };
  env.queue_sync = [](const std::string&, const std::vector<std::uint8_t>&) {};
  SaveImageRequest request{data_url(solid(3, 3, {1, 1, 1, 255})), {0, 0, 3, 3}, 2, "dialog"};

  // The async policy matters: a deferred call would not start before first.get(), and the wait for
  // the dialog on the next line would never end.
  auto first = std::async(std::launch::async, [&] { return save_image(request, port, env); });
  dialog_open.get_future().wait();
  EXPECT_TRUE(holder.controller->state->value.saving);
  // This runs on the test's own thread and has to return at once. If it got as far as the dialog,
  // it would not be refused.
  EXPECT_FALSE(save_image(request, port, env).saved) << "a second save while the dialog is open";
  answer.set_value((dir / "one.png").string());
  ASSERT_TRUE(first.get().saved);

  auto& state = holder.controller->state->value;
  EXPECT_FALSE(state.active);
  EXPECT_FALSE(state.saving);
  EXPECT_TRUE(state.overlay_labels.empty());
  // The region is remembered under the display id of the request, which is 2.
  EXPECT_EQ(state.last_region.at(2), (Rect{0, 0, 3, 3}));
  EXPECT_EQ(app.window("overlay-1"), nullptr);
  // The HUD is closed with the session although it is not in the overlay list, while the settings
  // window, which is no part of the session, stays.
  EXPECT_EQ(app.window("scroll-hud"), nullptr);
  EXPECT_NE(app.window("settings"), nullptr);
  EXPECT_FALSE(save_image(request, port, env).saved) << "the session has ended";
}

// A scrolling capture hides the overlays but keeps them until the session
// ends: the save dialog of its result belongs to the HUD on screen, since a
// dialog made transient for a hidden window stays out of sight.
TEST(SnipSessionSave, TheDialogBelongsToAWindowOnScreen) {
  platform::fake::FakeApp app;
  app.states().manage(std::make_shared<core::state::AppState>());
  snip::SnipStateHolder holder;
  open_session(app, holder, {{"overlay-1", false}, {"scroll-hud", true}});
  snip::save::SnipSessionPort port(holder, app);
  // Starts from the application's own environment, so the check for windows on screen is the one
  // under test. Only the variables and the dialog are replaced.
  auto env = snip::save::app_save_environment(app);
  // Hides the variables of the process, so that E2E set outside cannot switch the save to test
  // mode and skip the dialog.
  env.env = [](const char*) { return std::nullopt; };
  std::vector<std::optional<std::string>> parents;
  env.choose_path = [&](const SaveDialogRequest& request) -> std::optional<std::string> {
    parents.push_back(request.parent_label);
    // Cancelling keeps the session open, so the same request can be tried again after the overlay
    // is shown.
    return std::nullopt;
  };
  const SaveImageRequest request{data_url(solid(3, 3, {1, 1, 1, 255})), {0, 0, 3, 3}, 1, "dialog"};
  EXPECT_FALSE(save_image(request, port, env).saved);
  ASSERT_TRUE(app.window("overlay-1")->show());
  EXPECT_FALSE(save_image(request, port, env).saved);
  // The hidden overlay is passed over at first. Once it is visible it comes before the HUD, which
  // is on screen both times.
  EXPECT_EQ(parents, (std::vector<std::optional<std::string>>{"scroll-hud", "overlay-1"}));
}

}  // namespace
}  // namespace tarvio::core::saving
