// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

// The overlay windows of the snip session, for a subsystem that opens a dialog
// over them (the text export) without reaching into the snip folder. The
// application registers it as a managed state over the snip controller
// (app/lib.cpp). Any thread; none of them waits.
namespace tarvio::core {

struct OverlayWindows {
  // The labels of the session's overlay windows, in display order; empty when
  // no session runs.
  std::function<std::vector<std::string>()> labels;
  // A dialog over the overlays takes the keyboard focus from them: while it is
  // open the session counts as saving, so cancel on blur leaves it alone.
  // hold_saving answers false when no session runs or a save already holds
  // the flag; only a caller that got true calls release_saving, once.
  std::function<bool()> hold_saving;
  std::function<void()> release_saving;
};

}  // namespace tarvio::core
