// SPDX-License-Identifier: MIT
// Stand-in for the logging module's body while it is not in the tree (the
// kit build adds this file only then). With VELMORA_LOG_STDERR=1 every
// event goes to standard error, for reading a failing test's story.
#include <cstdio>
#include <cstdlib>

#include "kit/logging.hpp"

namespace velmora::logging {

void init(const std::filesystem::path&, std::string_view) {}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  static const bool enabled = [] {
    const char* value = std::getenv("VELMORA_LOG_STDERR");
    return value && std::string_view(value) == "1";
  }();
  if (!enabled) return;
  std::string line = fmt::format("{} ", static_cast<int>(level));
  line += fmt::format("{} {}", target, message);
  for (const auto& field : fields) line += fmt::format(" {}={}", field.name, field.value);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace velmora::logging
