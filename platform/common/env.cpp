// SPDX-License-Identifier: MIT
#include "platform/env.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string_view>

#include "platform/utf8.hpp"

namespace platform {
namespace {

// Reads environment variables from two places, chosen by name. Names starting with one of these
// prefixes come from a record copied from environ on first use, so later changes to the
// environment stay unseen until read_switches takes a new copy; other names go to getenv each
// time. env_value joins both paths and, for EnvText::Unicode, reports a value that is not valid
// UTF-8 as unset.
constexpr std::array<std::string_view, 3> kSwitchPrefixes{"E2E", "TARVIO_", "TV_"};

bool is_switch_name(std::string_view name) {
  for (auto prefix : kSwitchPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

using SwitchRecord = std::map<std::string, std::string, std::less<>>;

SwitchRecord take_switches() {
  SwitchRecord record;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || !is_switch_name(text.substr(0, equals))) continue;
    // Split at the first equals sign: TV_X=a=b gives the value a=b. For a repeated name, emplace
    // keeps the first entry.
    record.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return record;
}

SwitchRecord& switches() {
  static SwitchRecord record = take_switches();
  return record;
}

std::optional<std::string> as_text(std::optional<std::string> value, EnvText text) {
  if (value && text == EnvText::Unicode && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> switch_value(std::string_view name) {
  const auto& record = switches();
  auto found = record.find(name);
  if (found == record.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> system_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> env_value(const char* name, EnvText text) {
  return as_text(is_switch_name(name) ? switch_value(name) : system_value(name), text);
}

// The record has no lock, so no other thread may be looking up a switch during this call.
void read_switches() { switches() = take_switches(); }

// Only the exact text 1 counts; true, an empty value and an unset name are off.
bool env_switch_on(const char* name) { return env_value(name) == "1"; }

}  // namespace platform
