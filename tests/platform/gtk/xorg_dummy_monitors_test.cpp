// SPDX-License-Identifier: MIT
// Two RandR monitors need a real Xorg server: Xvfb refuses `xrandr
// --setmonitor`. The test starts Xorg with the dummy driver on a free display
// number of its own and stops it again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/include/monitors.hpp"
#include "tests/platform/gtk/x11_test_support.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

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
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "3840x1080"
    Virtual 3840 1080
  EndSubSection
EndSection
)";

int free_display_number() {
  for (int n = 140; n < 400; ++n) {
    if (!std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", n)) &&
        !std::filesystem::exists(fmt::format("/tmp/.X{}-lock", n)))
      return n;
  }
  return -1;
}

class DummyXorg {
 public:
  DummyXorg(const std::filesystem::path& folder, int number) : name_(fmt::format(":{}", number)) {
    test_support::write_file(folder / "xorg.conf", kConfig);
    std::string config = (folder / "xorg.conf").string(), log = (folder / "xorg.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      (void)!freopen("/dev/null", "w", stdout);
      (void)!freopen((folder / "xorg.out").string().c_str(), "w", stderr);
      execlp("Xorg", "Xorg", name_.c_str(), "-config", config.c_str(), "-logfile", log.c_str(), "-noreset",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DummyXorg() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

  bool wait_ready() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Display* d = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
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

std::string self_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

TEST(XorgDummy, TwoRandrMonitorsAreListedSorted) {
  x11_test::require_program("Xorg", "xserver-xorg-core");
  x11_test::require_program("xrandr", "x11-xserver-utils");
  ASSERT_TRUE(std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
      << "the Xorg dummy driver is missing: install the Debian package xserver-xorg-video-dummy";
  test_support::TempDir folder;
  int number = free_display_number();
  ASSERT_GT(number, 0);
  DummyXorg server(folder.path(), number);
  ASSERT_TRUE(server.wait_ready()) << test_support::read_file(folder / "xorg.out");

  test_support::EnvGuard env;
  env.set("DISPLAY", server.name());
  env.unset("GDK_SCALE");
  int status = -1;
  // Right one first, so that the server's order is not already sorted.
  x11_test::run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none && "
                "xrandr --setmonitor LEFT 1920/508x1080/286+0+0 DUMMY0",
                &status);
  ASSERT_EQ(status, 0);

  auto records = platform::create_monitors()->enumerate();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].device_name, "RIGHT");
  EXPECT_EQ(records[1].device_name, "LEFT");
  EXPECT_DOUBLE_EQ(records[0].dpi, 96.0);

  // The application's list, through the capture tool.
  std::string tool = self_dir() + "/../tools/capture_dump/capture_dump";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  auto list = nlohmann::json::parse(x11_test::run(tool + " monitors", &status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["x"], 0);
  EXPECT_EQ(list[0]["id"], 'L' + 'E' + 'F' + 'T');
  EXPECT_EQ(list[1]["x"], 1920);
  EXPECT_EQ(list[1]["width"], 1920);
  EXPECT_EQ(list[1]["id"], 'R' + 'I' + 'G' + 'H' + 'T');
}

}  // namespace
