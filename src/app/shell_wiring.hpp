// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "core/config.hpp"
#include "shell/second_instance.hpp"

// The shell's callbacks on the running application: the second-instance
// hand-over, the window-event reactions and the last steps of set-up.
namespace tarvio::app::wiring {

// What the forwarded arguments ask of the shell: the words after the first
// "--cli", else after the program path; "auth login", "unpin --all" and "pin"
// with at most a file. Stands in for the console program's own parser until
// that is in the build; pure.
shell::second_instance::ForwardedCommand forwarded_command(const std::vector<std::string>& args);

// The single-instance plug-in's callback. Main thread.
void on_second_instance(platform::App& app, const std::vector<std::string>& argv, const std::string& cwd);

// Set-up from launch at login to the diagnostic probes; then lets hand-overs
// that arrived meanwhile through. Main thread.
void run_setup_steps(platform::App& app, const core::config::Settings& snapshot);

// Tray-menu focus loss, "pin-host" destroyed, overlay focus loss. Main thread.
void on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);

}  // namespace tarvio::app::wiring
