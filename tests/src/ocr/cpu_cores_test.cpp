// SPDX-License-Identifier: MIT
#include "ocr/cpu_cores.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>

#include "test_support/temp_dir.hpp"

namespace tarvio::ocr {
namespace {

// Builds a small sysfs CPU tree in a temporary folder and checks how physical cores are counted
// from it. Each call adds one cpuN/topology folder with its package and core ids, newline-ended.
// The process's real affinity mask still matters, so the first test reads it before relying on a
// CPU number.
void add_cpu(const test_support::TempDir& sysfs, int cpu, const char* package, const char* core) {
  const auto topology = sysfs / fmt::format("cpu{}", cpu) / "topology";
  std::filesystem::create_directories(topology);
  test_support::write_file(topology / "physical_package_id", fmt::format("{}\n", package));
  test_support::write_file(topology / "core_id", fmt::format("{}\n", core));
}

TEST(CpuCores, SiblingThreadsOfOneCoreCountOnce) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  ASSERT_TRUE(CPU_ISSET(0, &allowed) && CPU_ISSET(1, &allowed)) << "the test needs CPUs 0 and 1";
  test_support::TempDir sysfs;
  add_cpu(sysfs, 0, "0", "0");
  add_cpu(sysfs, 1, "0", "0");  // hyper-thread sibling of cpu0
  EXPECT_EQ(physical_cores(sysfs.path()), 1u);
  // CPU 2 is optional: on a machine with two allowed CPUs this part is skipped, not failed.
  if (CPU_ISSET(2, &allowed)) {
    add_cpu(sysfs, 2, "1", "0");  // same core id on another package
    EXPECT_EQ(physical_cores(sysfs.path()), 2u);
  }
}

TEST(CpuCores, WithoutTopologyTheLogicalCountServes) {
  test_support::TempDir empty;
  // An empty folder must still give at least one core, never zero.
  EXPECT_GE(physical_cores(empty.path()), 1u);
  EXPECT_GE(inference_threads(), 1u);
  EXPECT_LE(inference_threads(), 4u);
}

}  // namespace
}  // namespace tarvio::ocr
