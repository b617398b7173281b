// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Launch at login. Any thread; each call touches the file system anew.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<void> enable() = 0;
  // Disabling what is not enabled succeeds.
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

struct AutostartOptions {
  // The command started at login, program path first; empty: this program.
  std::vector<std::string> command;
  // Where "autostart/" lives; empty: $XDG_CONFIG_HOME, else ~/.config.
  std::filesystem::path config_home;
};

inline constexpr const char* kAutostartFileName = "tarvio_app.desktop";

// The XDG autostart file <config_home>/autostart/tarvio_app.desktop.
std::unique_ptr<Autostart> create_autostart(AutostartOptions options = {});

// A flag in memory, for tests of callers (platform_fake only).
std::unique_ptr<Autostart> create_memory_autostart();

}  // namespace platform
