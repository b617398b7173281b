// SPDX-License-Identifier: MIT
#include "platform/huge_page_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/idle_pages.hpp"

namespace {

// An odd size, so that the last block is partial: the buffer starts on a
// huge block where the kernel has them, is in memory before the first write
// (no fault is left for the writer), reads as zero, and goes with a move.
TEST(HugePageBuffer, StartsOnABlockInMemoryAsZeroAndMoves) {
  const std::size_t bytes = (5u << 20) + 4100;
  platform::HugePageBuffer buffer(bytes);
  ASSERT_NE(buffer.data(), nullptr);
  ASSERT_EQ(buffer.size(), bytes);
  if (const std::size_t block = platform::kernel_huge_block_size(); block != 0) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % block, 0u);
  }

  const auto page = std::size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  ASSERT_EQ(mincore(buffer.data(), bytes, resident.data()), 0);
  EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
  EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + bytes, [](std::uint8_t b) { return b == 0; }));

  buffer.data()[bytes - 1] = 7;
  platform::HugePageBuffer moved = std::move(buffer);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(moved.data()[bytes - 1], 7);

  EXPECT_EQ(platform::HugePageBuffer(0).data(), nullptr);
}

}  // namespace
