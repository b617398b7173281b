// SPDX-License-Identifier: MIT
#include "platform/env.hpp"

#include <cstdlib>

#include "platform/utf8.hpp"

namespace platform {

std::optional<std::string> env_value(const char* name, EnvText text) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  if (text == EnvText::Unicode && !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool env_switch_on(const char* name) { return env_value(name) == "1"; }

}  // namespace platform
