// SPDX-License-Identifier: MIT
#pragma once
// The request loop of tarvio_uia_helper: "READY" once, then for each input
// line "dump,<window id>" the window's elements as `Wire` lines and "END", or
// "null" and "END" for anything else and for a window that cannot be read.
// Ends at the end of the input.

#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility_tree.hpp"
#include "snip/uia_walk.hpp"

namespace tarvio::snip {

struct HelperOptions {
  WalkLimits limits;
  // Below the client's 3 s answer limit, so a slow bus gives a partial list
  // rather than a timeout.
  std::chrono::milliseconds budget{2500};
};

// Positional arguments: max depth, max elements, min size and optionally the
// budget in milliseconds; none gives the defaults. Nothing for anything else.
std::optional<HelperOptions> parse_helper_args(const std::vector<std::string>& args);

// The window id of a request line, or nothing when the line asks for no
// readable window (not "dump", or an id that is not a decimal number).
std::optional<platform::WindowHandle> parse_dump_request(std::string_view line);

// {"x":…,"y":…,"w":…,"h":…,"t":"…"}: keys in this order, no spaces, t as a
// JSON string.
std::string wire_line(const AutomationElement& element);

// Serves until the input ends; answers are flushed after each "END".
void serve_helper_requests(std::istream& in, std::ostream& out, platform::AccessibilityTree& tree,
                           const HelperOptions& options, const WalkClock& now);

}  // namespace tarvio::snip
