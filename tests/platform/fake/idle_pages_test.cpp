// SPDX-License-Identifier: MIT
#include "platform/idle_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(IdlePages, HugeBlockSizeOnlyWhereTheKernelGivesHugePages) {
  const struct {
    const char* mode;
    const char* size;
    std::size_t block;
  } rows[] = {
      {"always [madvise] never\n", "2097152\n", 2097152},
      {"[always] madvise never\n", "2097152\n", 2097152},
      {"always madvise [never]\n", "2097152\n", 0},
      {"", "2097152\n", 0},                        // no such file: no transparent huge pages
      {"always [madvise] never\n", "", 0},         // size unknown
      {"always [madvise] never\n", "3000000\n", 0},  // not a power of two
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::huge_block_size(row.mode, row.size), row.block) << row.mode << " / " << row.size;
  }
}

// A buffer of two whole blocks with partial ones at both ends, each a whole
// page and a page it shares with memory outside: the blocks and the whole
// pages read as zero afterwards and leave memory; the shared pages keep what
// they held. The prefault brings it all back without changing a byte.
TEST(IdlePages, ReleasesAllButSharedPagesAndTakesThemBack) {
  const std::size_t block = platform::kernel_huge_block_size();
  const std::size_t span = block != 0 ? block : 2u << 20;
  void* mapped = mmap(nullptr, 4 * span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto base = (reinterpret_cast<std::uintptr_t>(mapped) + span - 1) & ~(span - 1);
  auto* whole = reinterpret_cast<unsigned char*>(base) + span;
  auto* start = whole - 4096 - 100;                        // a shared page's end, then a whole page
  const std::size_t bytes = 100 + 4096 + 2 * span + 4096 + 50;  // … and after the blocks the same
  std::memset(start, 0xAB, bytes);

  platform::release_idle_pages(start, bytes, platform::IdleEnds::Release);

  // Looked at before any read: a read would map the zero page there.
  const bool released = block != 0;
  std::vector<unsigned char> resident(2 * span / 4096);
  const auto in_core = [&] {
    EXPECT_EQ(mincore(whole, 2 * span, resident.data()), 0);
    return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
  };
  // The process's own anonymous memory, which grows by the blocks taken back.
  const auto anonymous_kib = [] {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string name;
    long kib = 0;
    while (rollup >> name) {
      if (name == "Anonymous:" && rollup >> kib) return kib;
    }
    return -1L;
  };
  EXPECT_EQ(in_core() == 0, released);
  EXPECT_EQ(whole[0], released ? 0 : 0xAB);
  EXPECT_EQ(whole[2 * span - 1], released ? 0 : 0xAB);
  EXPECT_EQ(whole[-1], released ? 0 : 0xAB);          // the head's whole page
  EXPECT_EQ(whole[-4096], released ? 0 : 0xAB);
  EXPECT_EQ(whole[2 * span], released ? 0 : 0xAB);    // the tail's whole page
  EXPECT_EQ(whole[2 * span + 4095], released ? 0 : 0xAB);
  EXPECT_EQ(start[0], 0xAB);                          // the shared pages
  EXPECT_EQ(start[99], 0xAB);
  EXPECT_EQ(start[bytes - 1], 0xAB);
  EXPECT_EQ(start[bytes - 50], 0xAB);

  // Taken back ahead of use, with no read before (the reads above mapped the
  // zero page): resident again, the contents unchanged.
  platform::release_idle_pages(start, bytes, platform::IdleEnds::Release);
  const long before = anonymous_kib();
  platform::prefault_idle_pages(start, bytes);
  EXPECT_EQ(in_core(), static_cast<long>(resident.size()));
  if (released) {
    EXPECT_GE(anonymous_kib() - before, static_cast<long>((2 * span + 2 * 4096) / 1024));
  }
  EXPECT_EQ(whole[0], released ? 0 : 0xAB);
  EXPECT_EQ(whole[-1], released ? 0 : 0xAB);
  EXPECT_EQ(start[0], 0xAB);

  // Kept ends: only the whole blocks go.
  std::memset(start, 0xAB, bytes);
  platform::release_idle_pages(start, bytes);
  EXPECT_EQ(whole[0], released ? 0 : 0xAB);
  EXPECT_EQ(whole[-1], 0xAB);
  EXPECT_EQ(whole[2 * span], 0xAB);
  munmap(mapped, 4 * span);
}

}  // namespace
