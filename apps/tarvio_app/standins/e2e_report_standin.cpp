// SPDX-License-Identifier: MIT
// Stand-in until the end-to-end report module is in the tree.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "src/e2e_report.hpp"

namespace tarvio::e2e_report {

void append(nlohmann::json payload) {
  static std::mutex mutex;
  const char* file = std::getenv("E2E_REPORT");
  if (file == nullptr || *file == '\0') return;
  // UTC in whole seconds, which is why the offset is a fixed +00:00.
  nlohmann::json line = {{"at", fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00",
                                            fmt::gmtime(std::chrono::system_clock::to_time_t(
                                                std::chrono::system_clock::now())))}};
  if (payload.is_object()) {
    // A payload key named "at" replaces the time stamp. A payload that is not an object adds
    // nothing, leaving a line with the stamp alone.
    for (auto& [key, value] : payload.items()) line[key] = value;
  }
  // Taken only for the write, so threads cannot interleave their lines.
  std::lock_guard lock(mutex);
  std::ofstream out(file, std::ios::app);
  out << line.dump() << '\n';
}

}  // namespace tarvio::e2e_report
