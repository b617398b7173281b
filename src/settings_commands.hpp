// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/include/app.hpp"
#include "src/commands.hpp"
#include "src/settings_save.hpp"

// The settings window's commands that reach the platform: saving, the
// quick-save folder, external links and the update questions.
namespace tarvio::settings_commands {

// settings_save's ports on the running application. Main thread.
class AppSavePorts final : public settings_save::AppStateSavePorts {
 public:
  explicit AppSavePorts(platform::App& app);
  std::expected<void, settings_save::HotkeyRefusal> register_hotkeys(const config::HotkeySettings& hotkeys) override;
  void set_launch_at_login(bool enabled) override;
  platform::Result<void> rebuild_tray() override;

 private:
  platform::App& app_;
};

// Command handlers (rows in the command table).
commands::Answer settings_save(commands::Call& call);                     // main thread
commands::Answer settings_choose_quick_save_dir(commands::Call& call);    // blocking pool
commands::Answer settings_default_quick_save_path(commands::Call& call);  // main thread
commands::Answer shell_open_external(commands::Call& call);               // main thread
commands::Answer update_version(commands::Call& call);
commands::Answer update_auto_check_enabled(commands::Call& call);

}  // namespace tarvio::settings_commands
