// SPDX-License-Identifier: MIT
#include "ocr/cpu_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace tarvio::ocr {
namespace {

// Counts the physical cores this process may run on and derives the thread limits for OCR from
// them. first_line gives an empty string for an unreadable file, which physical_cores takes as a
// CPU without topology data and skips.
std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

unsigned physical_cores(const std::filesystem::path& sysfs_cpu) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // If the affinity mask cannot be read, CPUs are not filtered by it.
  const bool have_mask = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (have_mask && !CPU_ISSET(cpu, &allowed)) continue;
    const auto topology = sysfs_cpu / ("cpu" + std::to_string(cpu)) / "topology";
    std::string core = first_line(topology / "core_id");
    if (core.empty()) continue;
    // Core ids can repeat between packages, hence the pair. Hardware threads of one core share it,
    // so 8 CPUs on 4 cores count as 4.
    cores.emplace(first_line(topology / "physical_package_id"), std::move(core));
  }
  if (!cores.empty()) return static_cast<unsigned>(cores.size());
  // hardware_concurrency may return 0; the result stays at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned inference_threads() {
  // Computed on the first call and kept, so later affinity changes have no effect; 6 cores give 4
  // here and 6 in recognition_workers.
  static const unsigned threads = std::min(physical_cores(), 4u);
  return threads;
}

unsigned recognition_workers() {
  static const unsigned workers = std::min(physical_cores(), 8u);
  return workers;
}

}  // namespace tarvio::ocr
