// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.hpp"

namespace tarvio::core::state {
struct AppState;
}

namespace tarvio::core::config {

struct HotkeySettings {
  std::string snip = "F1";
  std::string pin = "F3";
  std::string togglePins = "Shift+F3";
  std::string toggleClickThrough = "Alt+Shift+X";
  bool operator==(const HotkeySettings&) const = default;
};

struct OutputSettings {
  std::int64_t jpegQuality = 90;
  std::string namingTemplate = "Screenshot-{timestamp}";
  std::string quickSavePath;
  bool operator==(const OutputSettings&) const = default;
};

struct BehaviorSettings {
  bool cancelOnBlur = true;
  std::int64_t restorePinCount = 1;
  std::int64_t historyCount = 50;
  bool launchAtLogin = false;
  bool ocrEnabled = true;
  bool frameShot = false;
  std::string frameShotFrame = "macbook";
  bool operator==(const BehaviorSettings&) const = default;
};

struct SyncConfig {
  bool enabled = false;
  std::string serverUrl;
  std::string username;
  std::string remoteDir = "Tarvio";
  bool operator==(const SyncConfig&) const = default;
};

// The user settings. Every record held by AppState has passed through
// from_value, so readers may rely on the ranges and limits of each key.
struct Settings {
  std::string language = "en";
  std::string theme = "system";
  HotkeySettings hotkeys;
  OutputSettings output;
  BehaviorSettings behavior;
  SyncConfig sync;

  bool operator==(const Settings&) const = default;

  // Any JSON value to a valid record; never fails.
  static Settings from_value(const nlohmann::json& value);
  // Compact form answered to pages.
  static std::string serialize(const Settings& record);
  // The settings file form.
  static std::string to_pretty_json(const Settings& record);
  // For callers that edit the record as JSON; member order is not significant.
  static nlohmann::json to_value(const Settings& record);
};

Settings default_settings();

// The trimmed text when value is text that is not blank after trimming,
// otherwise fallback.
std::string string_or(const nlohmann::json& value, std::string_view fallback);

// The members of a settings value that the rules do not take (present, but
// of the wrong type, out of range or refused by their rule), as dotted keys
// ("output.jpegQuality", "sync"; "" for a root that is no object): what
// from_value puts defaults in place of. Missing and unknown members are not
// named; neither are texts that are only trimmed or shortened.
std::vector<std::string> refused_keys(const nlohmann::json& value);

// The compact writer of the sync group, shared with the sync status answer.
std::string serialize_sync_config(const SyncConfig& sync);

std::filesystem::path config_path();
core::state::AppState load_app_state();
Settings settings_snapshot(const core::state::AppState& state);

// The temporary file a save writes before renaming it over the settings
// file: the settings file's name with the extension "json.tmp".
std::filesystem::path temporary_path(std::filesystem::path config_path);

// Why a save wrote no file.
struct WriteFailure {
  platform::ErrorCode code = platform::ErrorCode::Io;
  std::string message;  // names the file and the reason (the preferences window shows it)
  std::string reason;   // the reason alone: the system's text, or why the file could not be read
};

struct SaveOutcome {
  Settings record;                                // what AppState now holds
  std::expected<void, WriteFailure> written;      // whether the file was written
};

// Normalises candidate, writes the file through a temporary file and a rename,
// and replaces the in-memory record whether or not the write succeeded. A
// failed write leaves the old file as it was and no temporary. A file that
// exists but cannot be read or parsed is not replaced (the write fails,
// naming the file and why): it may hold the user's hand edits.
SaveOutcome save(core::state::AppState& state, const nlohmann::json& candidate);
// The same for a record that was already read (and so checked) once.
SaveOutcome save_record(core::state::AppState& state, Settings record);

}  // namespace tarvio::core::config
