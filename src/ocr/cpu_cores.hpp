// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

// How many threads the inference runtime should use. Any thread.
namespace tarvio::ocr {

// Physical cores among the CPUs this process may run on, from the topology in
// sysfs (siblings of one core count once); the logical count when the
// topology cannot be read, at least 1.
unsigned physical_cores(const std::filesystem::path& sysfs_cpu = "/sys/devices/system/cpu");

// Intra-op threads of an inference session: the physical cores, at most 4.
// More threads than cores only contend, and beyond 4 the small models gain
// little while a 4K selection's working memory grows with every thread.
unsigned inference_threads();

// Recognition runs of one thread each, side by side: the physical cores, at
// most 8. Each run is independent, so they scale with the cores (a 4K screen's
// 680 lines: 3.8 s with 4, 2.2 s with 8), and each adds only its own small
// working memory.
unsigned recognition_workers();

}  // namespace tarvio::ocr
