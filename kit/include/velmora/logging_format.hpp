// SPDX-License-Identifier: MIT
#pragma once

// The pure parts of the log: file names, the level filter and the line format.
// Split from the writer so they can be checked with fixed times.

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/logging.hpp"

namespace velmora::logging {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// "app.log.YYYY-MM-DD" for the given (UTC) day.
std::string daily_file_name(std::chrono::sys_days day);

// " INFO", " WARN", "ERROR", "DEBUG", "TRACE".
std::string_view padded_level_name(Level level);

// Control characters (C0, DEL, C1, U+2028, U+2029) become escapes such as
// "\n" or "\u{1b}", so text from pages can never start a line of its own.
std::string escape_controls(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmm" of `when` shifted by the fixed local offset.
std::string format_timestamp(Millis when, std::chrono::seconds utc_offset);

// One whole line, line feed included.
std::string format_line(Millis when, std::chrono::seconds utc_offset, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields);

// Directives "target=level" separated by commas. An event passes when any
// directive's target is a prefix of the event's target and the event's level
// is at least the directive's. No directive, no event. Malformed directives
// are skipped.
class Filter {
 public:
  static Filter parse(std::string_view text);
  bool admits(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    Level level;
  };
  std::vector<Directive> directives_;
};

}  // namespace velmora::logging
