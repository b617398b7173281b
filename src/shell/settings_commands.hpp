// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/app.hpp"
#include "core/commands.hpp"

// The settings window's commands that reach the platform: saving, the
// quick-save folder, external links and the update questions.
namespace tarvio::shell::settings_commands {

// Command handlers (rows in the command table). settings_save itself needs
// the hotkeys and the tray, so the application binds it (app::settings_save).
core::commands::Answer settings_choose_quick_save_dir(core::commands::Call& call);    // blocking pool
core::commands::Answer settings_default_quick_save_path(core::commands::Call& call);  // main thread
core::commands::Answer shell_open_external(core::commands::Call& call);               // main thread
core::commands::Answer update_version(core::commands::Call& call);
core::commands::Answer update_auto_check_enabled(core::commands::Call& call);
// A page probe (name, detail) for end-to-end tests, such as what the account
// panel shows: one line in the E2E_REPORT file while one is named, nothing
// otherwise. Never logged: a probe may carry the account's e-mail address.
core::commands::Answer settings_debug_event(core::commands::Call& call);  // main thread

}  // namespace tarvio::shell::settings_commands
