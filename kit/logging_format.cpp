// SPDX-License-Identifier: MIT
#include "velmora/logging_format.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmora::logging {
namespace {

// Turns log events into single text lines and decides which events are let through. Filter::parse
// reads a comma-separated list of target=level directives once, and admits then checks each event
// against that list. For an admitted event, format_line joins time, level, target, message and
// fields, sending every caller-supplied text through escape_controls so that a line break inside
// it cannot split the record. The functions share no mutable state.
std::optional<Level> level_from_name(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

void append_escape(std::string& out, unsigned code) {
  switch (code) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\u{{{:x}}}", code);
  }
}

}  // namespace

std::string daily_file_name(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  // Zero padding makes the names sort by date, and the date follows the last dot, where
  // date_suffix looks for it.
  return fmt::format("app.log.{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::string_view padded_level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    // Shorter names get a leading space so that all levels are five characters wide and the
    // targets line up.
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "ERROR";
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Past the end these read as 0, which matches none of the ranges below, so a sequence cut off
    // at the end is copied as it stands.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      append_escape(out, byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls
      append_escape(out, next);
      i += 1;
    } else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // These are the Unicode line and paragraph separators, which some viewers treat as line
      // breaks.
      append_escape(out, third == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string format_timestamp(Millis when, std::chrono::seconds utc_offset) {
  // Shifting before the split lets the date roll over: 23:30 UTC with an offset of 3600 seconds
  // prints as 00:30 of the next day. Flooring keeps the time of day from going negative, even
  // before 1970.
  const auto local = when + utc_offset;
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss time{local - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

std::string format_line(Millis when, std::chrono::seconds utc_offset, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields) {
  std::string body = escape_controls(message);
  for (const auto& field : fields) {
    // With an empty message the first field starts the body, without a stray space.
    if (!body.empty()) body += ' ';
    body += escape_controls(field.name);
    body += '=';
    body += escape_controls(field.value);
  }
  return fmt::format("{} {} {}: {}\n", format_timestamp(when, utc_offset),
                     padded_level_name(level), escape_controls(target), body);
}

Filter Filter::parse(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto directive = trim_ascii(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto equals = directive.find('=');
    // A bare level such as "info" names no target and is skipped, so there is no default level for
    // other targets.
    if (equals == std::string_view::npos) continue;
    const auto level = level_from_name(trim_ascii(directive.substr(equals + 1)));
    const auto target = trim_ascii(directive.substr(0, equals));
    // One bad directive is dropped alone; the rest of the list still counts.
    if (!level || target.empty()) continue;
    filter.directives_.push_back({std::string(target), *level});
  }
  return filter;
}

bool Filter::admits(Level level, std::string_view target) const {
  // One match is enough, so the most permissive directive wins: with "a=info,a::b=error" an info
  // line from a::b still passes through the first. Targets match as plain prefixes, so "a" also
  // covers "ab". An empty list admits nothing.
  return std::any_of(directives_.begin(), directives_.end(), [&](const Directive& d) {
    return target.starts_with(d.target) && level >= d.level;
  });
}

}  // namespace velmora::logging
