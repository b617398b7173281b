// SPDX-License-Identifier: MIT
// Stand-in for the logging module's body while it is not in the tree (the
// kit build adds this file only then). Events at warn and above go to
// standard error so test failures show them.
#include <cstdio>

#include "kit/logging.hpp"

namespace velmora::logging {

void init(const std::filesystem::path&, std::string_view) {}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  if (level < Level::Warn) return;
  std::string line = fmt::format("{} {}", target, message);
  for (const auto& field : fields) line += fmt::format(" {}={}", field.name, field.value);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace velmora::logging
