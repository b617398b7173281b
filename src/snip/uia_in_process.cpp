// SPDX-License-Identifier: MIT
#include "snip/uia_in_process.hpp"

#include <unistd.h>

#include <memory>

#include "velmora/logging.hpp"
#include "snip/windows.hpp"

namespace tarvio::snip {
namespace {
constexpr std::string_view kTarget = "tarvio_app_lib::element_walk";
}  // namespace

UiaAnswer dump_uia_in_process(const InProcessWalk& walk, std::int64_t sx, std::int64_t sy) {
  auto window = walk.window_at(sx, sy);
  if (!window) return std::unexpected("no-element");
  auto elements =
      dump_window_elements(*walk.tree, *window, walk.limits, deadline_after(walk.budget, walk.now), ::getpid());
  if (!elements) {
    velmora::logging::warn(kTarget, "in-process element walk failed", {{"err", elements.error().message}});
    return std::unexpected("query-failed");
  }
  // Tree-view items read through a second accessibility interface are merged
  // on other systems; this tree has no such controls, so nothing is merged.
  if (elements->empty()) return std::unexpected("no-element");
  return std::move(*elements);
}

UiaAnswer dump_uia_in_process(std::int64_t sx, std::int64_t sy) {
  // One tree for the process: it keeps one bus connection and serialises its
  // own traffic. Never destroyed, so no bus teardown runs after main.
  static platform::AccessibilityTree* const tree = platform::create_accessibility_tree().release();
  InProcessWalk walk;
  walk.tree = tree;
  walk.window_at = [](std::int64_t x, std::int64_t y) { return windows::top_level_window_at(x, y); };
  return dump_uia_in_process(walk, sx, sy);
}

}  // namespace tarvio::snip
