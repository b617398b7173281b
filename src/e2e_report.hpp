// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

namespace tarvio::e2e_report {

// Appends one line to the file named by E2E_REPORT (a no-op when it is unset
// or empty). Any thread. Failures are logged, never returned.
void append(nlohmann::json payload);

}  // namespace tarvio::e2e_report
