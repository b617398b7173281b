// SPDX-License-Identifier: MIT
// The accelerator grammar shared by every global-shortcut implementation. The
// preferences page records texts such as "Control+Shift+F5", "Alt+Space",
// "ArrowUp" or "Shift+/"; older settings files may say "Ctrl" or "Return".
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/global_shortcuts.hpp"

namespace platform {
namespace {

// Turns shortcut text into an Accelerator, a set of modifier bits plus one key name, and back into
// text. parse_accelerator cuts the text at "+", reads the last piece as the key and those before
// it as modifiers, and fails with InvalidArgument at the first piece that does not fit. The name
// tables are in lower case, so callers lower a piece before looking it up. Several spellings lead
// to one canonical name: "ctrl+return" parses and prints as "Control+Enter".
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for the negative values a signed char holds above 0x7F.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, so that text must outlive it; blank text gives an empty
// view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<Modifier> modifier_named(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 10> names{{
      {"control", ModControl}, {"ctrl", ModControl}, {"commandorcontrol", ModControl},
      {"cmdorctrl", ModControl}, {"alt", ModAlt}, {"option", ModAlt}, {"shift", ModShift},
      {"super", ModSuper}, {"meta", ModSuper}, {"win", ModSuper},
  }};
  for (const auto& [name, modifier] : names) {
    if (name == lowered) return modifier;
  }
  return std::nullopt;
}

// "plus" spells out the separator as a key: "Ctrl+Plus" gives the key "+", the same as "Ctrl++".
std::optional<std::string> named_key(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> names{{
      {"space", "Space"},         {"enter", "Enter"},           {"return", "Enter"},
      {"escape", "Escape"},       {"esc", "Escape"},            {"tab", "Tab"},
      {"backspace", "Backspace"}, {"delete", "Delete"},         {"del", "Delete"},
      {"insert", "Insert"},       {"ins", "Insert"},            {"home", "Home"},
      {"end", "End"},             {"pageup", "PageUp"},         {"pagedown", "PageDown"},
      {"arrowup", "ArrowUp"},     {"up", "ArrowUp"},            {"arrowdown", "ArrowDown"},
      {"down", "ArrowDown"},      {"arrowleft", "ArrowLeft"},   {"left", "ArrowLeft"},
      {"arrowright", "ArrowRight"}, {"right", "ArrowRight"},    {"printscreen", "PrintScreen"},
      {"print", "PrintScreen"},   {"prtsc", "PrintScreen"},     {"pause", "Pause"},
      {"plus", "+"},
  }};
  for (const auto& [name, canonical] : names) {
    if (name == lowered) return std::string(canonical);
  }
  return std::nullopt;
}

// "F1".."F24" in any case.
std::optional<std::string> function_key(std::string_view lowered) {
  // At most two digits can follow the "f", so the number below cannot overflow.
  if (lowered.size() < 2 || lowered.size() > 3 || lowered[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : lowered.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // A leading zero is refused, otherwise "f05" would pass as F5. "f24" adds up to 2 * 10 + 4 = 24
  // and passes; "f25" does not.
  if (lowered[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return fmt::format("F{}", number);
}

std::optional<std::string> key_named(std::string_view name) {
  // One character stands for itself, with letters in upper case, so "f" is the key F and never
  // reaches function_key.
  if (name.size() == 1) {
    auto c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isgraph(c)) return std::string(1, static_cast<char>(c));  // digits, punctuation
    return std::nullopt;
  }
  std::string lowered = lower_ascii(name);
  if (auto key = function_key(lowered)) return key;
  return named_key(lowered);
}

// Splits at "+", keeping a trailing "+" key: "Shift++" is Shift and "+".
std::vector<std::string_view> split_names(std::string_view text) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      names.push_back(trim(text.substr(start)));
      break;
    }
    names.push_back(trim(text.substr(start, plus - start)));
    start = plus + 1;
  }
  // "Shift++" splits into "Shift", "" and "", and the two empty ends become one "+". "Shift+" has
  // a single empty end, which stays empty and is reported as a missing key.
  if (names.size() >= 2 && names[names.size() - 1].empty() && names[names.size() - 2].empty()) {
    names.pop_back();
    names.back() = "+";
  }
  return names;
}

}  // namespace

std::string Accelerator::to_string() const {
  std::string out;
  // The fixed order gives equal accelerators equal text, however their modifiers were typed.
  static constexpr std::array<std::pair<Modifier, std::string_view>, 4> order{{
      {ModControl, "Control"}, {ModAlt, "Alt"}, {ModShift, "Shift"}, {ModSuper, "Super"}}};
  for (const auto& [bit, name] : order) {
    if (modifiers & bit) {
      out += name;
      out += '+';
    }
  }
  return out + key;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (trim(text).empty()) return fail(ErrorCode::InvalidArgument, "empty accelerator");
  auto names = split_names(text);
  Accelerator accelerator;
  // Stops before the last name, which is the key. split_names returns at least one name, so back()
  // below is valid.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i].empty()) {
      return fail(ErrorCode::InvalidArgument, fmt::format("empty name in accelerator `{}`", text));
    }
    auto modifier = modifier_named(lower_ascii(names[i]));
    if (!modifier) {
      return fail(ErrorCode::InvalidArgument, fmt::format("`{}` is not a modifier", names[i]));
    }
    // Compares bits, not spellings: "Ctrl+Control+A" is refused at "Control".
    if (accelerator.modifiers & *modifier) {
      return fail(ErrorCode::InvalidArgument, fmt::format("modifier `{}` given twice", names[i]));
    }
    accelerator.modifiers |= *modifier;
  }
  std::string_view key_name = names.back();
  if (key_name.empty()) {
    return fail(ErrorCode::InvalidArgument, fmt::format("accelerator `{}` has no key", text));
  }
  // Modifier names are not keys, so "Shift" alone fails here as an unknown key.
  auto key = key_named(key_name);
  if (!key) {
    return fail(ErrorCode::InvalidArgument, fmt::format("unknown key `{}`", key_name));
  }
  accelerator.key = std::move(*key);
  return accelerator;
}

}  // namespace platform
