// SPDX-License-Identifier: MIT
#include "test_support/env_guard.hpp"

#include <cstdlib>

#include "platform/env.hpp"

namespace test_support {

// Every change first saves the variable's old value in one list. The destructor walks it
// backwards, so a variable changed twice ends with its earliest value, and then has the platform
// read its switches again.
EnvGuard::~EnvGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  platform::read_switches();
}

void EnvGuard::remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // Unset is kept apart from empty, so the destructor can unset it again.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
  platform::read_switches();
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
  platform::read_switches();
}

}  // namespace test_support
