// SPDX-License-Identifier: MIT
// Stand-in until the settings module is in the tree: defaults only, no file.
#include <cstdlib>

#include "platform/include/user_dirs.hpp"
#include "src/config.hpp"
#include "src/state.hpp"

namespace tarvio::config {

// ordered_json keeps keys in insertion order, so the order of these assignments is the key order
// in the text. dump() without an indent writes a single line, and throws if a string holds invalid
// UTF-8.
std::string Settings::serialize(const Settings& record) {
  nlohmann::ordered_json out;
  out["language"] = record.language;
  out["theme"] = record.theme;
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array of arrays.
  out["hotkeys"] = {{"snip", record.hotkeys.snip},
                    {"pin", record.hotkeys.pin},
                    {"togglePins", record.hotkeys.togglePins},
                    {"toggleClickThrough", record.hotkeys.toggleClickThrough}};
  out["output"] = {{"jpegQuality", record.output.jpegQuality},
                   {"namingTemplate", record.output.namingTemplate},
                   {"quickSavePath", record.output.quickSavePath}};
  out["behavior"] = {{"cancelOnBlur", record.behavior.cancelOnBlur},
                     {"restorePinCount", record.behavior.restorePinCount},
                     {"historyCount", record.behavior.historyCount},
                     {"launchAtLogin", record.behavior.launchAtLogin},
                     {"ocrEnabled", record.behavior.ocrEnabled},
                     {"frameShot", record.behavior.frameShot},
                     {"frameShotFrame", record.behavior.frameShotFrame}};
  out["sync"] = {{"enabled", record.sync.enabled},
                 {"serverUrl", record.sync.serverUrl},
                 {"username", record.sync.username},
                 {"remoteDir", record.sync.remoteDir}};
  return out.dump();
}

Settings default_settings() { return Settings{}; }

std::filesystem::path config_path() {
  const char* override_path = std::getenv("E2E_CONFIG_PATH");
  // An override that is set but empty counts as unset.
  if (override_path != nullptr && *override_path != '\0') return override_path;
  return platform::user_dirs::roaming_data_dir() / "tarvio_app" / "config.json";
}

state::AppState load_app_state() {
  // The object is built directly in the caller's storage, so it is never copied or moved on
  // return. No file is read here; the path is only recorded.
  return state::AppState{config_path(), {}, default_settings()};
}

Settings settings_snapshot(const state::AppState& state) {
  // The return value is copied before the lock is released, so the caller gets a consistent
  // snapshot it can read without locking.
  std::lock_guard lock(state.settings_mutex);
  return state.settings;
}

}  // namespace tarvio::config
