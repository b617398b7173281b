// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"

namespace tarvio::core::state {

// The settings file path and the current record. Registered once as managed
// state at start-up and alive until the process ends. Any thread reads it
// through core::config::settings_snapshot; only core::config::save replaces the record.
// Not movable (it owns the mutex): build it in place from the prvalue,
// `auto state = core::config::load_app_state();` or
// `std::unique_ptr<AppState>(new AppState(core::config::load_app_state()))`.
struct AppState {
  std::filesystem::path config_path;
  mutable std::mutex settings_mutex;
  core::config::Settings settings;
  // Why the file's settings were not used (the record holds the defaults):
  // set-up logs it once logging runs. Nothing when the file was read or does
  // not exist yet.
  std::optional<std::string> load_problem = std::nullopt;
  // Members of the file that took their defaults (core::config::refused_keys):
  // set-up logs them, and the console's `settings set` will not drop them.
  std::vector<std::string> refused_keys = {};
};

}  // namespace tarvio::core::state
