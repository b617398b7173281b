// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.hpp"
#include "platform/app.hpp"
#include "shell/settings_save.hpp"

// The settings save bound to the running application: the settings file and
// record, launch at login, the hotkeys and the tray icon.
namespace tarvio::app {

// settings_save's ports on the running application. Main thread.
class AppSavePorts final : public shell::settings_save::AppStateSavePorts {
 public:
  explicit AppSavePorts(platform::App& app);
  std::expected<void, shell::settings_save::HotkeyRefusal> register_hotkeys(
      const core::config::HotkeySettings& hotkeys) override;
  void set_launch_at_login(bool enabled) override;
  platform::Result<void> rebuild_tray() override;

 private:
  platform::App& app_;
};

// The settings_save command row. Main thread.
core::commands::Answer settings_save(core::commands::Call& call);

}  // namespace tarvio::app
