// SPDX-License-Identifier: MIT
#include "platform/shared_pixels.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// What a page's process finds behind the descriptor: the rows as given, in a
// file that neither it nor anyone else can change, shorten or grow.
TEST(SharedPixels, HoldsTheRowsInAFileNobodyCanChange) {
  const std::uint32_t width = 37, height = 5;
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  std::iota(rgba.begin(), rgba.end(), std::uint8_t{1});
  auto pixels = platform::SharedPixels::from_rgba(rgba.data(), width, height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->size(), rgba.size());

  struct stat file {};
  ASSERT_EQ(fstat(pixels->fd(), &file), 0);
  ASSERT_EQ(static_cast<std::size_t>(file.st_size), rgba.size());
  std::vector<std::uint8_t> read(rgba.size());
  ASSERT_EQ(pread(pixels->fd(), read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  EXPECT_EQ(read, rgba);

  const std::uint8_t byte = 0;
  EXPECT_EQ(pwrite(pixels->fd(), &byte, 1, 0), -1);
  EXPECT_NE(ftruncate(pixels->fd(), 4), 0);
  EXPECT_NE(ftruncate(pixels->fd(), static_cast<off_t>(rgba.size() * 2)), 0);
  EXPECT_EQ(mmap(nullptr, rgba.size(), PROT_READ | PROT_WRITE, MAP_SHARED, pixels->fd(), 0), MAP_FAILED);
  // A private mapping, as a page's process may make, still works.
  void* at = mmap(nullptr, rgba.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, pixels->fd(), 0);
  ASSERT_NE(at, MAP_FAILED);
  munmap(at, rgba.size());
}

// A blank made ahead holds the rows when it was made for their size; one of
// another size is left and a new file holds them.
TEST(SharedPixels, FillsABlankOfItsSizeAndAFreshFileOtherwise) {
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& [width, height] : {std::pair{2u, 1u}, std::pair{1u, 2u}, std::pair{640u, 480u}}) {
    auto pixels = platform::SharedPixels::fill(platform::SharedPixels::make_blank(width, height), rgba.data(), 2, 1);
    ASSERT_NE(pixels, nullptr);
    std::vector<std::uint8_t> read(16);
    EXPECT_EQ(pread(pixels->fd(), read.data(), read.size(), 0), 8) << width << "x" << height;
    read.resize(8);
    EXPECT_EQ(read, rgba);
  }
}

TEST(SharedPixels, NothingToShareGivesNone) {
  const std::uint8_t one[4] = {1, 2, 3, 4};
  EXPECT_EQ(platform::SharedPixels::from_rgba(nullptr, 1, 1), nullptr);
  EXPECT_EQ(platform::SharedPixels::from_rgba(one, 0, 1), nullptr);
  EXPECT_EQ(platform::SharedPixels::from_rgba(one, 1, 0), nullptr);
}

}  // namespace
