// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tarvio::core::e2e_report {

// Appends one line to the file named by E2E_REPORT (a no-op when it is unset
// or empty). Any thread. Failures are logged, never returned.
void append(nlohmann::json payload);

// RFC 3339 in UTC with "+00:00"; the fraction has 0, 3, 6 or 9 digits, the
// fewest that show the nanoseconds exactly.
std::string format_at(std::chrono::system_clock::time_point when);

// The compact line without its line feed: "at" plus the payload's members
// (which win over "at"), every object's members in byte order of their names.
std::string report_line(const nlohmann::json& payload, std::chrono::system_clock::time_point when);

}  // namespace tarvio::core::e2e_report
