// SPDX-License-Identifier: MIT
#pragma once
// The in-process element back end: the window under a screen point, walked
// over the desktop's accessibility tree from this process. Runs on a pool
// thread; a walk never holds a lock of the snip session. Log target
// "tarvio_app_lib::element_walk".

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/accessibility_tree.hpp"
#include "snip/uia_helper_client.hpp"
#include "snip/uia_walk.hpp"

namespace tarvio::snip {

// What the in-process walk may spend before it answers with what it found.
inline constexpr std::chrono::milliseconds kInProcessBudget{2000};

struct InProcessWalk {
  platform::AccessibilityTree* tree = nullptr;
  std::function<std::optional<platform::WindowHandle>(std::int64_t x, std::int64_t y)> window_at;
  WalkLimits limits;
  std::chrono::milliseconds budget = kInProcessBudget;
  WalkClock now = [] { return std::chrono::steady_clock::now(); };
};

// The elements of the top-level window at (sx, sy), screen pixels: "no-element"
// when there is no window or nothing was found, "query-failed" (after a
// warning) when the window or the bus cannot be read.
UiaAnswer dump_uia_in_process(const InProcessWalk& walk, std::int64_t sx, std::int64_t sy);
// The same over the platform's window list and accessibility tree.
UiaAnswer dump_uia_in_process(std::int64_t sx, std::int64_t sy);

}  // namespace tarvio::snip
