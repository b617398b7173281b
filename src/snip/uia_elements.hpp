// SPDX-License-Identifier: MIT
#pragma once
// Element picking for the overlay: the elements of the window under the
// page's point, in the coordinates of the display's frozen image. The
// in-process walk answers first; the helper process answers when it fails or
// finds nothing, or alone when TV_UIA_BACKEND is "ps". With E2E=1,
// E2E_UIA_ELEMENT replaces both. Blocking; a pool thread only. Log target
// "tarvio_app_lib::snip".

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "snip/automation_element.hpp"
#include "snip/uia_helper_client.hpp"
#include "snip/snip_state.hpp"

namespace tarvio::snip {

using PagePoint = std::pair<double, double>;

struct ElementBackends {
  std::function<UiaAnswer(std::int64_t sx, std::int64_t sy)> in_process;
  std::function<UiaAnswer(std::int64_t sx, std::int64_t sy)> helper;
};
// The in-process walk and the program's helper client.
ElementBackends program_element_backends();

// Session start, once the accessibility switch is on: one lookup at the
// pointer on the back end that the session's lookups start with, its answer
// dropped. The first lookup the page makes then finds the connections open
// and the application under the pointer answering at its later speed.
// Nothing when the test fixture replaces the back ends. Blocking; the capture
// worker.
void warm_element_lookup(std::int64_t sx, std::int64_t sy, const ElementBackends& backends);

// "invalid-bounds" without an active session, a point, finite coordinates or
// a frozen screen of that display; otherwise the clipped elements or a back
// end's reason ("no-element" when clipping leaves none). The snip state lock
// is held only to read the frozen screen.
UiaAnswer dump_automation_elements(GuardedSnipState& state, std::int64_t display_id,
                                   std::optional<PagePoint> point, const ElementBackends& backends);

// The test fixture's elements for one display, display-relative, unclipped.
std::vector<AutomationElement> fixture_elements(std::string_view text, std::int64_t display_id);

// Elements relative to the display's corner and cut to its image; those left
// empty are dropped.
std::vector<AutomationElement> clip_to_display(const std::vector<AutomationElement>& elements, std::int64_t origin_x,
                                               std::int64_t origin_y, std::int64_t width, std::int64_t height);

// TV_UIA_BACKEND is "ps" in any case.
bool helper_backend_only(std::string_view value);

}  // namespace tarvio::snip
