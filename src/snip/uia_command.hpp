// SPDX-License-Identifier: MIT
#pragma once
// The answer of the page command snip_list_automation_elements once its
// arguments are read: {"elements": […], "ok": true} or {"ok": false,
// "reason": …}, never an error. Log target "tarvio_app_lib::snip_commands".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "snip/uia_elements.hpp"

namespace tarvio::snip {

// Runs the dump on the calling pool thread. A dump that ends abnormally is
// answered with "thread-error"; every failure is also reported to the
// end-to-end report as "automation-element-fallback".
nlohmann::ordered_json list_automation_elements(GuardedSnipState& state, std::int64_t display_id,
                                                std::optional<PagePoint> point, const ElementBackends& backends);

// The name of a field the page sent twice inside "point", if any.
std::optional<std::string> repeated_point_field(const std::vector<std::string>& duplicate_keys);

}  // namespace tarvio::snip
