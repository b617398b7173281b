// SPDX-License-Identifier: MIT
// Element walks: over a 2,001-node in-memory tree (the walk's own cost), over
// a real GTK window on the accessibility bus (bus round trips, in process),
// and one request to a running tarvio_uia_helper for that window. The real
// cases need the desktop session:
//   scripts/xsession build/release/bench/uia_walk_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/accessibility_tree.hpp"
#include "platform/child_process.hpp"
#include "snip/uia_helper_client.hpp"
#include "snip/uia_walk.hpp"
#include "snip/windows.hpp"

namespace {

using namespace tarvio::snip;
using platform::AccessibleId;
using Clock = std::chrono::steady_clock;

// A frame holding 40 panels of 49 buttons each.
class GridTree final : public platform::AccessibilityTree {
 public:
  // One frame, 40 panels and 40 * 49 = 1,960 buttons make the 2,001 nodes in the benchmark's name;
  // changing either number makes that name wrong.
  static constexpr int kPanels = 40, kButtons = 49;
  platform::Result<platform::WindowIdentity> window_identity(platform::WindowHandle) override {
    return platform::WindowIdentity{1, {0, 0, 2000, 2000}, {0, 0, 2000, 2000}, "grid", {}};
  }
  platform::Result<std::vector<platform::AccessibleApp>> applications() override {
    return std::vector<platform::AccessibleApp>{{{":1.1", "/root"}, 1}};
  }
  // No tree is stored: a node's path is its position, and children are made from it on demand,
  // from "/root" to "/f" to "/p3" to "/p3/b7". A button matches no branch and gets an empty list,
  // which means a leaf, not a failed call.
  std::optional<std::vector<AccessibleId>> children(const AccessibleId& node) override {
    std::vector<AccessibleId> out;
    if (node.path == "/root") out.push_back({":1.1", "/f"});
    if (node.path == "/f") {
      for (int p = 0; p < kPanels; ++p) out.push_back({":1.1", "/p" + std::to_string(p)});
    } else if (node.path.starts_with("/p") && node.path.find("/b") == std::string::npos) {
      for (int b = 0; b < kButtons; ++b) out.push_back({":1.1", node.path + "/b" + std::to_string(b)});
    }
    return out;
  }
  // Reads the indexes back out of the path. For "/p3/b7", stoi stops at the slash and gives p = 3,
  // and the text after "/b" gives b = 7, so the button sits at x 280, y 150. Paths must be ones
  // children() made below the root: stoi throws on "/root".
  std::optional<platform::AccessibleFacts> facts(const AccessibleId& node) override {
    if (node.path == "/f") return platform::AccessibleFacts{true, {0, 0, 2000, 2000}, 23, true};
    const int p = std::stoi(node.path.substr(2));
    const auto slash = node.path.find("/b");
    // The last panel (p = 39) starts at 1950 and ends at 1998, so all rows stay inside the 2000
    // high frame without overlapping.
    if (slash == std::string::npos) return platform::AccessibleFacts{true, {0, p * 50, 2000, 48}, 39, true};
    const int b = std::stoi(node.path.substr(slash + 2));
    return platform::AccessibleFacts{true, {b * 40, p * 50, 38, 20}, 43, true};
  }
  std::optional<std::string> name(const AccessibleId&) override { return "grid"; }
};

// The clock never reaches this end, so a slow walk is measured whole instead of being cut short.
const WalkDeadline kForever{[] { return Clock::now(); }, Clock::time_point::max()};

void BM_WalkFakeTree2001Nodes(benchmark::State& state) {
  GridTree tree;
  std::size_t found = 0;
  for (auto _ : state) {
    auto elements = dump_window_elements(tree, 1, {}, kForever, 0);
    // A failed walk shows up as 0 in the counter rather than ending the run.
    found = elements ? elements->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["elements"] = static_cast<double>(found);
}
BENCHMARK(BM_WalkFakeTree2001Nodes)->Unit(benchmark::kMillisecond);

// The GTK test window in its own process, for the whole program.
struct GtkWindow {
  std::filesystem::path report = std::filesystem::temp_directory_path() / "uia_walk_bench_window.json";
  std::shared_ptr<platform::ChildProcess> process;
  // 0 until read() has parsed a report; the benchmarks take 0 as "no window" and skip.
  platform::WindowHandle xid = 0;
  std::int64_t x = 0, y = 0;

  GtkWindow() {
    // A report left by an earlier run would otherwise be read as this window's handle and
    // position.
    std::filesystem::remove(report);
    auto started = platform::ChildProcess::spawn(TARVIO_UIA_TEST_WINDOW, {report.string(), "100", "100"});
    if (!started) return;
    process = *started;
    // Until the window list shows the window under its button, the window
    // manager is still placing it.
    const auto end = Clock::now() + std::chrono::seconds(20);
    // read() has to come first, since it fills xid, x and y for the lookup. It runs again each
    // round, so a position reported later replaces an earlier one.
    while (Clock::now() < end && !(read() && tarvio::snip::windows::top_level_window_at(x, y) == xid)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool read() {
    std::ifstream in(report);
    // With exceptions off, a missing, empty or half-written report parses to a discarded value,
    // which is no object, so the caller simply polls again.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return false;
    xid = json["xid"];
    // Two pixels in from the button's reported corner, so a corner at 100 gives 102 and the lookup
    // does not hit the very edge.
    x = json["button"]["x"].get<std::int64_t>() + 2;
    y = json["button"]["y"].get<std::int64_t>() + 2;
    return true;
  }
  ~GtkWindow() {
    if (process) process->kill_and_wait();
  }
};

GtkWindow& gtk_window() {
  // Built on the first call and shared by both window benchmarks. They call this before their
  // timed loops, so the start-up wait is not measured, and a run filtered to the in-memory tree
  // starts no process.
  static GtkWindow window;
  return window;
}

void BM_WalkGtkWindowInProcess(benchmark::State& state) {
  auto& window = gtk_window();
  if (window.xid == 0) return state.SkipWithError("no GTK test window: run inside scripts/xsession");
  // Created once, outside the loop, so only the walks are timed.
  auto tree = platform::create_accessibility_tree();
  std::size_t found = 0;
  for (auto _ : state) {
    auto elements = dump_window_elements(*tree, window.xid, {}, kForever, 0);
    if (!elements) return state.SkipWithError(elements.error().message.c_str());
    found = elements->size();
  }
  state.counters["elements"] = static_cast<double>(found);
}
BENCHMARK(BM_WalkGtkWindowInProcess)->Unit(benchmark::kMillisecond);

void BM_HelperRequestGtkWindow(benchmark::State& state) {
  auto& window = gtk_window();
  if (window.xid == 0) return state.SkipWithError("no GTK test window: run inside scripts/xsession");
  UiaHelperSettings settings;
  settings.program = TARVIO_UIA_HELPER;
  settings.args = {"40", "30000", "4"};
  settings.window_at = [](std::int64_t x, std::int64_t y) { return tarvio::snip::windows::top_level_window_at(x, y); };
  UiaHelperClient helper(settings);
  // Called ahead of the loop to keep this step out of the timing.
  helper.restart();
  std::size_t found = 0;
  for (auto _ : state) {
    helper.clear_cache();  // every request goes to the helper
    // The request names a screen point, not the window handle the in-process walk uses.
    auto elements = helper.query(window.x, window.y);
    if (!elements) return state.SkipWithError(elements.error().c_str());
    found = elements->size();
  }
  state.counters["elements"] = static_cast<double>(found);
}
BENCHMARK(BM_HelperRequestGtkWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
