// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.hpp"
#include "core/config.hpp"
#include "core/hotkey_error.hpp"

namespace tarvio::shell::settings_save {

// The texts of a refused save, by the candidate's language. "{key}" is the
// accelerator that failed, "{error}" the file system's message.
struct SaveTexts {
  std::string_view hotkeys_duplicated;
  std::string_view hotkey_register_failed;
  std::string_view settings_write_failed;
};

// Only "de", "ja", "es" and "zh-CN" select their row; anything else is English.
const SaveTexts& save_texts(std::string_view language);

// Why register_hotkeys refused a hotkey group.
using HotkeyRefusal = core::hotkeys::HotkeyError;

// What the save touches, each owned elsewhere. All calls come from the main
// thread, in the order settings_save documents.
class SavePorts {
 public:
  virtual ~SavePorts() = default;
  virtual core::config::Settings snapshot() = 0;
  virtual std::expected<void, HotkeyRefusal> register_hotkeys(const core::config::HotkeySettings& hotkeys) = 0;
  // Autostart enable or disable; the outcome does not matter to the save.
  virtual void set_launch_at_login(bool enabled) = 0;
  virtual core::config::SaveOutcome save(const core::config::Settings& record) = 0;
  // Puts a record back in memory without writing the file (after a failed
  // write, core::config::save has already replaced it).
  virtual void restore(const core::config::Settings& record) = 0;
  // Removes the tray icon "main-tray" and builds it again.
  virtual platform::Result<void> rebuild_tray() = 0;
};

// The settings half of the ports over the managed AppState; the framework
// adds hotkeys, launch at login and the tray.
class AppStateSavePorts : public SavePorts {
 public:
  explicit AppStateSavePorts(core::state::AppState& state) : state_(state) {}
  core::config::Settings snapshot() override;
  core::config::SaveOutcome save(const core::config::Settings& record) override;
  void restore(const core::config::Settings& record) override;

 private:
  core::state::AppState& state_;
};

// The settings_save command: {"ok":true,"config":{…}} or {"ok":false,"error":"…"}.
// Order: hotkeys → launch at login → file → tray. A refused hotkey group
// brings back the hotkeys in force and changes nothing else. A settings file
// that cannot be written is refused the same way (hotkeys, launch at login
// and the in-memory record go back to what they were), rather than reporting
// a save that would be lost at the next start.
nlohmann::ordered_json settings_save(SavePorts& ports, const nlohmann::json& candidate);

}  // namespace tarvio::shell::settings_save
