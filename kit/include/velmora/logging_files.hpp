// SPDX-License-Identifier: MIT
#pragma once

// Retention of old daily files. Runs once, at start-up.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::logging {

inline constexpr int kRetentionDays = 15;

// The date after the last "." of a name, written Y-M-D with year 1 to 9999,
// month 1 to 12 and day 1 to 31 (the day is not checked against the month).
std::optional<std::chrono::sys_days> date_suffix(std::string_view file_name);

// True when the name ends in a date 15 or more days before today. Only the
// date is looked at, so any file in the log folder is subject to the rule.
bool is_expired(std::string_view file_name, std::chrono::sys_days today);

// Deletes the expired files of the folder; every failure is ignored.
void remove_expired_files(const std::filesystem::path& folder, std::chrono::sys_days today);

}  // namespace velmora::logging
