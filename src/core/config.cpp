// SPDX-License-Identifier: MIT
#include "platform/env.hpp"
#include "core/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/user_dirs.hpp"
#include "core/state.hpp"
#include "platform/atomic_file.hpp"
#include "platform/json_text.hpp"
#include "platform/private_files.hpp"
#include "platform/regular_file.hpp"
#include "platform/utf8.hpp"

namespace tarvio::core::config {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kDefaultRemoteDir = "Tarvio";
constexpr std::string_view kLegacyFileName = "Screenshot-$yyyyMMdd-HHmmss$.png";
constexpr std::size_t kNamingTemplateLimit = 80;
constexpr std::size_t kQuickSavePathLimit = 240;
constexpr std::size_t kFrameLimit = 40;
constexpr std::size_t kServerUrlLimit = 500;
constexpr std::size_t kUsernameLimit = 120;

// ---- UTF-8 text helpers. Invalid bytes count as one non-blank character each,
// so records built from unchecked JSON never throw here.

struct Decoded {
  char32_t scalar;
  std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto decoded = platform::decode_utf8(text.substr(at), platform::Utf8Rule::Shape);
  if (decoded.length == 0) return {0xFFFD, 1};
  return {decoded.scalar, decoded.length};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!is_unicode_space(d.scalar)) break;
    begin += d.length;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    auto d = decode_at(text, at);
    at += d.length;
    if (!is_unicode_space(d.scalar)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string cut_to_chars(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
    at += decode_at(text, at).length;
  }
  return std::string(text.substr(0, at));
}

// ---- Key rules.

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const json& member_or_null(const json& object, std::string_view key) {
  static const json null_value;
  const json* found = member(object, key);
  return found ? *found : null_value;
}

std::string trimmed_text_or_empty(const json& value) {
  return value.is_string() ? std::string(trim(value.get_ref<const std::string&>())) : std::string();
}

bool is_lower_alpha(std::string_view s) {
  for (char c : s) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool is_ascii_alnum(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

bool is_language_tag(std::string_view tag) {
  auto subtags = split(tag, '-');
  if (subtags.size() > 2) return false;
  const auto first = subtags[0];
  if (first.size() < 2 || first.size() > 3 || !is_lower_alpha(first)) return false;
  if (subtags.size() == 1) return true;
  const auto second = subtags[1];
  return second.size() >= 2 && second.size() <= 8 && is_ascii_alnum(second);
}

// The rule's folder, or nothing when it refuses the text.
std::optional<std::string> remote_dir_of(std::string_view text) {
  if (text.empty() || text.front() == '/') return std::nullopt;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string joined;
  for (auto segment : split(text, '/')) {
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

// Reads the members of one group (or of the root) by the key table. Each
// member that is present but not taken (a wrong type, a number out of range,
// a text the rule refuses) keeps its default and is noted by its dotted key,
// so that a writer can tell what a save would lose.
class GroupReader {
 public:
  GroupReader(const json& parent, std::string_view name, std::vector<std::string>* refused)
      : group_(name.empty() ? parent : member_or_null(parent, name)), name_(name), refused_(refused) {
    // A group that is there but is no object, like a root that is no
    // object, leaves every member of it at its default.
    const bool present = name.empty() || member(parent, name) != nullptr;
    if (present && !group_.is_object() && refused_) refused_->push_back(std::string(name_));
  }

  const json* find(std::string_view key) const { return member(group_, key); }
  const json& value(std::string_view key) const { return member_or_null(group_, key); }

  void refuse(std::string_view key) {
    if (!refused_) return;
    refused_->push_back(name_.empty() ? std::string(key) : fmt::format("{}.{}", name_, key));
  }
  // Notes the member when it is there and the check refused it.
  void refuse_if(std::string_view key, bool refused) {
    if (refused && find(key)) refuse(key);
  }

  void boolean(std::string_view key, bool& field) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_boolean()) field = v->get<bool>();
    else refuse(key);
  }

  // An integer is a JSON number written without fraction or exponent; the
  // parser keeps those as integer kinds.
  void integer(std::string_view key, std::int64_t low, std::int64_t high, std::int64_t& field) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_number_unsigned()) {
      auto n = v->get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(high) && static_cast<std::int64_t>(n) >= low) {
        field = static_cast<std::int64_t>(n);
        return;
      }
    } else if (v->is_number_integer()) {
      auto n = v->get<std::int64_t>();
      if (n >= low && n <= high) {
        field = n;
        return;
      }
    }
    refuse(key);
  }

  // The rows marked "as hotkeys.snip": text that is not blank, stored trimmed.
  void nonblank(std::string_view key, std::string& field, std::size_t limit = 0) {
    const std::string taken = trimmed_text_or_empty(value(key));
    refuse_if(key, taken.empty());
    const std::string text = taken.empty() ? field : taken;
    field = limit ? cut_to_chars(text, limit) : text;
  }

  void any_text(std::string_view key, std::string& field, std::size_t limit) {
    refuse_if(key, !value(key).is_string());
    field = cut_to_chars(trimmed_text_or_empty(value(key)), limit);
  }

 private:
  const json& group_;
  std::string_view name_;
  std::vector<std::string>* refused_;
};

std::string language_from(GroupReader& root) {
  const json& value = root.value("language");
  if (value.is_string() && is_language_tag(value.get_ref<const std::string&>())) return value.get<std::string>();
  root.refuse_if("language", true);
  return "en";
}

std::string theme_from(GroupReader& root) {
  const json& value = root.value("theme");
  if (value == "dark" || value == "light") return value.get<std::string>();
  root.refuse_if("theme", value != "system");
  return "system";
}

// quickSavePath, falling back to the older folder-only key.
std::string quick_save_path_from(GroupReader& output) {
  output.refuse_if("quickSavePath", !output.value("quickSavePath").is_string());
  std::string path = trimmed_text_or_empty(output.value("quickSavePath"));
  if (!path.empty()) return cut_to_chars(path, kQuickSavePathLimit);
  output.refuse_if("quickSaveDir", !output.value("quickSaveDir").is_string());
  std::string folder = trimmed_text_or_empty(output.value("quickSaveDir"));
  if (folder.empty()) return {};
  return cut_to_chars(folder + "/" + std::string(kLegacyFileName), kQuickSavePathLimit);
}

std::string remote_dir_from(GroupReader& sync) {
  std::string text(kDefaultRemoteDir);
  sync.nonblank("remoteDir", text);
  auto folder = remote_dir_of(text);
  sync.refuse_if("remoteDir", !folder);
  return folder ? *folder : std::string(kDefaultRemoteDir);
}

HotkeySettings hotkeys_from(GroupReader group) {
  HotkeySettings h;
  group.nonblank("snip", h.snip);
  group.nonblank("pin", h.pin);
  group.nonblank("togglePins", h.togglePins);
  group.nonblank("toggleClickThrough", h.toggleClickThrough);
  return h;
}

OutputSettings output_from(GroupReader group) {
  OutputSettings o;
  group.integer("jpegQuality", 0, 100, o.jpegQuality);
  group.nonblank("namingTemplate", o.namingTemplate, kNamingTemplateLimit);
  o.quickSavePath = quick_save_path_from(group);
  return o;
}

BehaviorSettings behavior_from(GroupReader group) {
  BehaviorSettings b;
  group.boolean("cancelOnBlur", b.cancelOnBlur);
  group.integer("restorePinCount", 0, 20, b.restorePinCount);
  group.integer("historyCount", 0, 200, b.historyCount);
  group.boolean("launchAtLogin", b.launchAtLogin);
  group.boolean("ocrEnabled", b.ocrEnabled);
  group.boolean("frameShot", b.frameShot);
  group.nonblank("frameShotFrame", b.frameShotFrame, kFrameLimit);
  return b;
}

SyncConfig sync_from(GroupReader group) {
  SyncConfig s;
  group.boolean("enabled", s.enabled);
  group.any_text("serverUrl", s.serverUrl, kServerUrlLimit);
  group.any_text("username", s.username, kUsernameLimit);
  s.remoteDir = remote_dir_from(group);
  return s;
}

Settings read_settings(const json& value, std::vector<std::string>* refused) {
  GroupReader root(value, "", refused);
  Settings record;
  record.language = language_from(root);
  record.theme = theme_from(root);
  record.hotkeys = hotkeys_from(GroupReader(value, "hotkeys", refused));
  record.output = output_from(GroupReader(value, "output", refused));
  record.behavior = behavior_from(GroupReader(value, "behavior", refused));
  record.sync = sync_from(GroupReader(value, "sync", refused));
  return record;
}

// ---- Writers. Declared order, standard JSON escaping, UTF-8 unescaped.

ordered_json sync_ordered(const SyncConfig& s) {
  ordered_json o;
  o["enabled"] = s.enabled;
  o["serverUrl"] = s.serverUrl;
  o["username"] = s.username;
  o["remoteDir"] = s.remoteDir;
  return o;
}

ordered_json ordered(const Settings& r) {
  ordered_json o;
  o["language"] = r.language;
  o["theme"] = r.theme;
  o["hotkeys"] = {{"snip", r.hotkeys.snip},
                  {"pin", r.hotkeys.pin},
                  {"togglePins", r.hotkeys.togglePins},
                  {"toggleClickThrough", r.hotkeys.toggleClickThrough}};
  o["output"] = {{"jpegQuality", r.output.jpegQuality},
                 {"namingTemplate", r.output.namingTemplate},
                 {"quickSavePath", r.output.quickSavePath}};
  o["behavior"] = {{"cancelOnBlur", r.behavior.cancelOnBlur},
                   {"restorePinCount", r.behavior.restorePinCount},
                   {"historyCount", r.behavior.historyCount},
                   {"launchAtLogin", r.behavior.launchAtLogin},
                   {"ocrEnabled", r.behavior.ocrEnabled},
                   {"frameShot", r.behavior.frameShot},
                   {"frameShotFrame", r.behavior.frameShotFrame}};
  o["sync"] = sync_ordered(r.sync);
  return o;
}

// Invalid UTF-8 can only come from records built in code; it is replaced
// rather than thrown.
template <typename Json>
std::string dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// ---- File access.

// The settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kSettingsFileLimit = 1024 * 1024;

// Editors on some systems start UTF-8 files with a byte-order mark; it is no
// part of the JSON text, and refusing it would lose the user's settings.
std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The file's JSON value; none when there is no file or nothing but white
// space in it (nothing a save could lose); otherwise why it could not be read
// or parsed. The parser rejects invalid UTF-8 and anything but white space
// after the value; a number beyond a double's range reads as a value of the
// wrong type, and nothing in the file can throw.
std::expected<std::optional<json>, std::string> read_settings_file(const std::filesystem::path& path) {
  auto text = platform::read_regular_file(path, kSettingsFileLimit);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  const std::string_view body = without_byte_order_mark(**text);
  if (is_blank(body)) return std::nullopt;
  auto value = platform::parse_json_text(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

std::unexpected<WriteFailure> write_failure(platform::ErrorCode code, std::string message, std::string reason) {
  return std::unexpected(WriteFailure{code, std::move(message), std::move(reason)});
}

std::expected<void, WriteFailure> write_settings_file(const std::filesystem::path& path, const Settings& record) {
  // A folder that cannot be made shows as the failed write below.
  if (path.has_parent_path()) (void)platform::create_private_folders(path.parent_path());
  const auto temporary = temporary_path(path);
  // Write and rename, without an fsync: saves run on the main thread, which
  // must not wait for the disk. A failed write removes the temporary.
  platform::ReplaceOptions options{temporary, false, false, true, platform::kPrivateFileMode};
  auto replaced = platform::replace_file(path, Settings::to_pretty_json(record), options);
  if (!replaced) {
    const auto& failure = replaced.error();
    const std::string what = failure.step == platform::ReplaceFailure::Step::Rename
                                 ? "cannot replace " + path.string()
                                 : "cannot write " + temporary.string();
    return write_failure(platform::ErrorCode::Io, what + ": " + failure.text(), failure.text());
  }
  return {};
}

// A settings file that exists but cannot be read or parsed is never replaced:
// it may hold the user's hand edits, which a save of the defaults would lose.
std::expected<void, WriteFailure> refuse_unreadable_file(const std::filesystem::path& path) {
  auto value = read_settings_file(path);
  if (value) return {};
  return write_failure(platform::ErrorCode::Failed,
                       path.string() + " cannot be read, so it is kept as it is: " + value.error(), value.error());
}

}  // namespace

std::string string_or(const nlohmann::json& value, std::string_view fallback) {
  std::string trimmed = trimmed_text_or_empty(value);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

Settings default_settings() { return Settings{}; }

Settings Settings::from_value(const nlohmann::json& value) { return read_settings(value, nullptr); }

std::vector<std::string> refused_keys(const nlohmann::json& value) {
  std::vector<std::string> refused;
  (void)read_settings(value, &refused);
  return refused;
}

std::string Settings::serialize(const Settings& record) { return dump(ordered(record)); }

std::string Settings::to_pretty_json(const Settings& record) { return dump(ordered(record), 2); }

nlohmann::json Settings::to_value(const Settings& record) {
  return nlohmann::json::parse(serialize(record));
}

std::string serialize_sync_config(const SyncConfig& sync) { return dump(sync_ordered(sync)); }

std::filesystem::path temporary_path(std::filesystem::path config_path) {
  return config_path.replace_extension("json.tmp");
}

std::filesystem::path config_path() {
  const auto forced = platform::env_value("E2E_CONFIG_PATH");
  if (forced && !forced->empty()) return std::filesystem::path(*forced);
  return platform::user_dirs::roaming_data_dir() / "tarvio_app" / "config.json";
}

core::state::AppState load_app_state() {
  auto path = config_path();
  Settings record;
  std::optional<std::string> problem;
  std::vector<std::string> refused;
  if (auto value = read_settings_file(path); !value) {
    problem = std::move(value.error());
  } else if (*value) {
    record = read_settings(**value, &refused);
  }
  return core::state::AppState{.config_path = std::move(path),
                               .settings_mutex = {},
                               .settings = std::move(record),
                               .load_problem = std::move(problem),
                               .refused_keys = std::move(refused)};
}

Settings settings_snapshot(const core::state::AppState& state) {
  std::lock_guard lock(state.settings_mutex);
  return state.settings;
}

SaveOutcome save(core::state::AppState& state, const nlohmann::json& candidate) {
  return save_record(state, Settings::from_value(candidate));
}

SaveOutcome save_record(core::state::AppState& state, Settings record) {
  // The file is written without the lock: readers never wait for the disk.
  auto written = refuse_unreadable_file(state.config_path);
  if (written) written = write_settings_file(state.config_path, record);
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings = record;
  }
  return SaveOutcome{std::move(record), std::move(written)};
}

}  // namespace tarvio::core::config
