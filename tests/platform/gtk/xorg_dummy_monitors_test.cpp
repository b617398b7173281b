// SPDX-License-Identifier: MIT
// Two RandR monitors need a real Xorg server: Xvfb refuses `xrandr
// --setmonitor`. The test starts Xorg with the dummy driver on a free display
// number of its own and stops it again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/capture.hpp"
#include "core/image_codec.hpp"
#include "platform/monitors.hpp"
#include "platform/window_list.hpp"
#include "x11_test_support.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

// Tests monitor listing, window listing and display freezing against a private Xorg server. The
// fixture picks a display number, launches the server and waits until it accepts connections. It
// then points DISPLAY at it, so xrandr, the capture tool and the platform code reach it through
// the environment. The tests shape the screen with xrandr commands or plain Xlib windows and
// compare what the platform code reports. The configuration below allows a virtual screen of
// 3840x1080, room for two 1920-wide monitors side by side.
constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "3840x1080" 100.0 3840 3848 3856 3864 1080 1081 1082 1083
  Modeline "1920x1080" 50.0 1920 1928 1936 1944 1080 1081 1082 1083
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "3840x1080" "1920x1080"
    Virtual 3840 1080
  EndSubSection
EndSection
)";

// Test processes run side by side: each starts looking at its own offset, and
// a lost race for a number is retried with another.
int free_display_number(int attempt) {
  // The scan starts between 140 and 339 and ends at 399. Process 1000 starts at 140 on attempt 0
  // and at 171 on attempt 1 (7031 % 200 = 31); process 1001 starts at 147.
  for (int n = 140 + (getpid() * 7 + attempt * 31) % 200; n < 400; ++n) {
    // Either trace marks the number as taken: the server's socket or its lock file.
    if (!std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", n)) &&
        !std::filesystem::exists(fmt::format("/tmp/.X{}-lock", n)))
      return n;
  }
  // No free number up to 399; SetUp turns this into a failed assertion.
  return -1;
}

// Owns one server process: started by the constructor, stopped and reaped by the destructor. A
// pid_ of -1 means there is no child to stop.
class DummyXorg {
 public:
  DummyXorg(const std::filesystem::path& folder, int number) : name_(fmt::format(":{}", number)) {
    test_support::write_file(folder / "xorg.conf", kConfig);
    std::string config = (folder / "xorg.conf").string(), log = (folder / "xorg.log").string();
    pid_ = fork();
    // In the child, stderr goes to xorg.out, which SetUp prints when no attempt succeeds.
    if (pid_ == 0) {
      (void)!freopen("/dev/null", "w", stdout);
      (void)!freopen((folder / "xorg.out").string().c_str(), "w", stderr);
      execlp("Xorg", "Xorg", name_.c_str(), "-config", config.c_str(), "-logfile", log.c_str(), "-noreset",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
      // test process; wait_ready then sees the child end.
      _exit(127);
    }
  }
  ~DummyXorg() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waits for the server to end, so no zombie stays behind and its files are no longer in use
      // when the folder goes.
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

  // Polls every 50 ms for up to 20 seconds. A successful connection is the proof of readiness; a
  // child that has already ended stops the wait early.
  bool wait_ready() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Display* d = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child is reaped here, so its pid may be reused; clearing it keeps the destructor
        // from signalling a stranger.
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// Taken from the running binary, so the path to the capture tool does not depend on the working
// folder.
std::string self_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

class XorgDummy : public ::testing::Test {
 protected:
  void SetUp() override {
    x11_test::require_program("Xorg", "xserver-xorg-core");
    x11_test::require_program("xrandr", "x11-xserver-utils");
    ASSERT_TRUE(std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
        << "the Xorg dummy driver is missing: install the Debian package xserver-xorg-video-dummy";
    bool ready = false;
    for (int attempt = 0; attempt < 4 && !ready; ++attempt) {
      int number = free_display_number(attempt);
      ASSERT_GT(number, 0);
      // On a retry the new server starts before the assignment destroys the previous one. Attempts
      // share the folder, so xorg.out holds the output of the latest.
      server_ = std::make_unique<DummyXorg>(folder_.path(), number);
      ready = server_->wait_ready();
    }
    ASSERT_TRUE(ready) << test_support::read_file(folder_ / "xorg.out");
    // Set only once the server answers; XOpenDisplay(nullptr) and the child programs read it.
    env_.set("DISPLAY", server_->name());
    env_.unset("GDK_SCALE");
  }
  void TearDown() override { server_.reset(); }

  test_support::TempDir folder_;
  test_support::EnvGuard env_;
  // Declared after folder_, so it is destroyed first and the server stops before its folder is
  // removed.
  std::unique_ptr<DummyXorg> server_;
};

TEST_F(XorgDummy, TwoRandrMonitorsAreListedSorted) {
  int status = -1;
  // Right one first, so that the server's order is not already sorted.
  x11_test::run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none && "
                "xrandr --setmonitor LEFT 1920/508x1080/286+0+0 DUMMY0",
                &status);
  ASSERT_EQ(status, 0);

  // The platform list keeps the server's order, RIGHT first; sorting by position is expected of
  // the application's list further down.
  auto records = platform::create_monitors()->enumerate();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].device_name, "RIGHT");
  EXPECT_EQ(records[1].device_name, "LEFT");
  // 508 mm are 20 inches, and 1920 pixels over 20 inches give 96 dpi.
  EXPECT_DOUBLE_EQ(records[0].dpi, 96.0);

  // The application's list, through the capture tool.
  std::string tool = self_dir() + "/../tools/capture_dump/capture_dump";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  auto list = nlohmann::json::parse(x11_test::run(tool + " monitors", &status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["x"], 0);
  // The id is the sum of the name's character codes: 76 + 69 + 70 + 84 = 299 for LEFT, 382 for
  // RIGHT.
  EXPECT_EQ(list[0]["id"], 'L' + 'E' + 'F' + 'T');
  EXPECT_EQ(list[1]["x"], 1920);
  EXPECT_EQ(list[1]["width"], 1920);
  EXPECT_EQ(list[1]["id"], 'R' + 'I' + 'G' + 'H' + 'T');
}

}  // namespace

namespace {

// No window manager runs on this server: the root's children are the list.
TEST_F(XorgDummy, WindowsAreFoundWithoutAWindowManager) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 20, 300, 200, 0, 0, 0);
  Window above = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 60, 100, 80, 2, 0, 0);
  // Never mapped, yet still a child of the root: it must be listed, but as not visible.
  Window hidden = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(d, below);
  XMapWindow(d, above);
  // Makes the server process the creations and mappings before the list is read.
  XSync(d, False);
  auto windows = platform::create_window_list()->top_level_windows(2048);
  auto at = [&](Window w) {
    return std::find_if(windows.begin(), windows.end(), [&](auto& f) { return f.handle == w; });
  };
  ASSERT_NE(at(below), windows.end());
  ASSERT_NE(at(above), windows.end());
  ASSERT_NE(at(hidden), windows.end());
  EXPECT_LT(at(above), at(below)) << "topmost first";
  EXPECT_TRUE(at(below)->visible);
  EXPECT_FALSE(at(hidden)->visible);
  ASSERT_TRUE(at(below)->frame);
  EXPECT_EQ(at(below)->frame->x, 10);
  EXPECT_EQ(at(below)->frame->y, 20);
  EXPECT_EQ(at(below)->frame->width, 300);
  EXPECT_EQ(at(below)->frame->height, 200);
  // The border belongs to the frame.
  EXPECT_EQ(at(above)->frame->x, 50);
  // A border of 2 on both sides: 100 + 2 * 2 = 104. The position stays 50 because X places a
  // window by the outer corner of its border.
  EXPECT_EQ(at(above)->frame->width, 104);
  XCloseDisplay(d);
}

}  // namespace

namespace {

// A monitor added while the program runs: the capture connections are kept
// between snips, and the next snip must still freeze the new display as it
// is, not as a black picture clipped to the screen the connection first saw.
TEST_F(XorgDummy, AMonitorAddedAtRunTimeIsFrozenWithItsPixels) {
  int status = -1;
  x11_test::run("xrandr --output DUMMY0 --mode 1920x1080 --fb 1920x1080", &status);
  ASSERT_EQ(status, 0);
  // Has to come before the screen grows: this freeze sees a 1920-wide screen, and the second must
  // not be limited to it.
  auto before = tarvio::core::capture::freeze_displays();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].width, 1920);

  x11_test::run("xrandr --fb 3840x1080 && xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none", &status);
  ASSERT_EQ(status, 0);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // At x 2020 the window lies on the new monitor, covering 100 to 299 across and 100 to 199 down
  // in that monitor's own picture.
  Window white = XCreateSimpleWindow(d, DefaultRootWindow(d), 1920 + 100, 100, 200, 100, 0, 0,
                                     WhitePixel(d, DefaultScreen(d)));
  XMapWindow(d, white);
  XSync(d, False);

  auto after = tarvio::core::capture::freeze_displays();
  // Closing the connection destroys the window, so it must come after the freeze.
  XCloseDisplay(d);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].x, 1920);
  ASSERT_TRUE(after[1].png);
  const auto png = after[1].png->wait();
  ASSERT_TRUE(png);
  auto right = tarvio::core::image_codec::decode_png(reinterpret_cast<const std::uint8_t*>(png->data()), png->size());
  ASSERT_TRUE(right) << right.error().message;
  ASSERT_EQ(right->width, 1920u);
  // Pixel (200, 150) is well inside the white window: (150 * 1920 + 200) * 4 = byte 1152800, with
  // four bytes per pixel.
  const std::uint8_t* inside = &right->rgba[(std::size_t{150} * right->width + 200) * 4];
  EXPECT_EQ(inside[0], 255) << "the new display froze without its pixels";
  EXPECT_EQ(inside[1], 255);
  EXPECT_EQ(inside[2], 255);
}

}  // namespace
