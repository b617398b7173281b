// SPDX-License-Identifier: MIT
// Stand-in until the logging module is in the tree: lines go to standard
// error once init has run.
#include <atomic>
#include <cstdio>

#include "kit/logging.hpp"

namespace velmora::logging {
namespace {
std::atomic<bool> g_started{false};
}

void init(const std::filesystem::path&, std::string_view) { g_started = true; }

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  if (!g_started || level < Level::Info) return;
  std::string line = fmt::format("{} {}", target, message);
  for (const auto& field : fields) line += fmt::format(" {}={}", field.name, field.value);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace velmora::logging
