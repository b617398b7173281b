// SPDX-License-Identifier: MIT
#include "velmora/logging_files.hpp"

#include <unistd.h>

#include <charconv>
#include <system_error>

namespace velmora::logging {
namespace {

// Deletes log files that are too old, judging age by the date at the end of the file name and not
// by file times. The sweep passes each folder entry's name to is_expired, which has date_suffix
// turn the name's tail into a day and compares it with the caller's today. A name that yields no
// date never expires. A folder that cannot be opened ends the sweep silently.
std::optional<int> decimal(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::chrono::sys_days> date_suffix(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // Whatever stands before the last dot is ignored, so "app.log.2024-03-09" and a bare
  // "2024-03-09" give the same day.
  const auto tail = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  const auto first = tail.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = tail.find('-', first + 1);
  if (second == std::string_view::npos || tail.find('-', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto year = decimal(tail.substr(0, first));
  const auto month = decimal(tail.substr(first + 1, second - first - 1));
  const auto day = decimal(tail.substr(second + 1));
  if (!year || !month || !day || *year < 1 || *year > 9999 || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31) {
    return std::nullopt;
  }
  // An impossible day such as the 31st of February counts on from the 1st.
  const std::chrono::year_month_day first_of_month{std::chrono::year{*year},
                                                   std::chrono::month{static_cast<unsigned>(*month)},
                                                   std::chrono::day{1}};
  // For example, 2023-02-31 becomes 1 February plus 30 days, which is 3 March 2023.
  return std::chrono::sys_days{first_of_month} + std::chrono::days{*day - 1};
}

bool is_expired(std::string_view file_name, std::chrono::sys_days today) {
  const auto date = date_suffix(file_name);
  // A file exactly kRetentionDays old already goes; a date after today gives a negative age.
  return date && (today - *date).count() >= kRetentionDays;
}

void remove_expired_files(const std::filesystem::path& folder, std::chrono::sys_days today) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    // unlink, not remove: a folder named like a date is not ours to delete.
    if (is_expired(name, today)) ::unlink(entry.path().c_str());
  }
}

}  // namespace velmora::logging
