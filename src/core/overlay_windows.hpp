// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

// The overlay windows of the snip session, for a subsystem that opens a dialog
// over them (the text export) without reaching into the snip folder. The
// application registers it as a managed state over the snip controller
// (app/lib.cpp). Any thread.
namespace tarvio::core {

struct OverlayWindows {
  // The labels of the session's overlay windows, in display order; empty when
  // no session runs.
  std::function<std::vector<std::string>()> labels;
};

}  // namespace tarvio::core
