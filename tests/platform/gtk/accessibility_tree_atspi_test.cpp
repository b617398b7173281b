// SPDX-License-Identifier: MIT
// Element picking on a real desktop: a GTK window with a button and an entry
// in its own process, read over the session's accessibility bus by the
// in-process walk and by the helper program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/accessibility_tree.hpp"
#include "platform/child_process.hpp"
#include "snip/uia_helper_client.hpp"
#include "snip/uia_in_process.hpp"
#include "snip/windows.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::snip {
namespace {

using Clock = std::chrono::steady_clock;

// Polls until pred holds or the deadline passes.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct TestWindow {
  test_support::TempDir dir;
  std::shared_ptr<platform::ChildProcess> process;
  nlohmann::json report;

  TestWindow() {
    auto started = platform::ChildProcess::spawn(TARVIO_UIA_TEST_WINDOW, {(dir / "window.json").string(), "150", "160"});
    if (started) process = *started;
  }
  ~TestWindow() {
    if (process) process->kill_and_wait();
  }
  bool read_report() {
    if (!std::filesystem::exists(dir / "window.json")) return false;
    report = nlohmann::json::parse(test_support::read_file(dir / "window.json"), nullptr, false);
    return report.is_object();
  }
  AutomationElement button() const {
    const auto& b = report["button"];
    return {"ControlType.Button", b["x"], b["y"], b["width"], b["height"]};
  }
};

bool lists(const UiaAnswer& answer, const AutomationElement& element) {
  return answer && std::find(answer->begin(), answer->end(), element) != answer->end();
}

TEST(AccessibilityTreeAtspi, TheWalkAndTheHelperFindTheButtonWhereItIs) {
  TestWindow window;
  ASSERT_TRUE(window.process) << "uia_test_window did not start";
  ASSERT_TRUE(wait_until([&] { return window.read_report(); }, std::chrono::seconds(20)));
  const auto status = platform::create_accessibility_tree()->applications();
  ASSERT_TRUE(status) << "no accessibility bus in this session: " << status.error().message;

  // The window manager may still move the window after it first showed: wait
  // until the walk sees the button where the window says it is.
  UiaAnswer in_process = std::unexpected("not asked");
  AutomationElement button;
  ASSERT_TRUE(wait_until(
      [&] {
        window.read_report();
        button = window.button();
        in_process = dump_uia_in_process(button.x + button.width / 2, button.y + button.height / 2);
        return lists(in_process, button);
      },
      std::chrono::seconds(20)))
      << "last answer: " << (in_process ? std::to_string(in_process->size()) + " elements" : in_process.error());
  EXPECT_TRUE(lists(in_process, {"ControlType.Edit", window.report["entry"]["x"], window.report["entry"]["y"],
                                 window.report["entry"]["width"], window.report["entry"]["height"]}));

  UiaHelperSettings settings;
  settings.program = TARVIO_UIA_HELPER;
  settings.args = {"40", "30000", "4"};
  settings.window_at = [](std::int64_t x, std::int64_t y) { return windows::top_level_window_at(x, y); };
  UiaHelperClient helper(settings);
  const auto answer = helper.query(button.x + 1, button.y + 1);
  EXPECT_TRUE(lists(answer, button)) << (answer ? std::to_string(answer->size()) + " elements" : answer.error());
  EXPECT_EQ(answer, in_process) << "both back ends share one walk";
}

}  // namespace
}  // namespace tarvio::snip
