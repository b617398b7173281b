// SPDX-License-Identifier: MIT
// A PNG still being coded: readers wait for it or are called once it is
// there, on the thread that fulfils it, exactly once.
#include "core/pending_png.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarvio::core {
namespace {

using namespace std::chrono_literals;

// The callback is registered and the waiter started before the bytes exist, then both must receive
// the very same object: the comparisons below are between shared pointers, not contents.
TEST(PendingPng, WaitersAndCallbacksGetTheBytesOnce) {
  auto png = PendingPng::pending();
  EXPECT_FALSE(png->done());
  EXPECT_FALSE(png->peek());
  EXPECT_FALSE(png->wait_for(1ms)) << "not there yet";
  int called = 0;
  PendingPng::Bytes seen;
  png->when_done([&](const PendingPng::Bytes& bytes) { ++called, seen = bytes; });
  PendingPng::Bytes waited;
  std::thread waiter([&] { waited = png->wait(); });
  auto bytes = std::make_shared<const std::string>("\x89PNG");
  png->fulfil(bytes);
  // The join must come before waited is read, as the other thread writes it.
  waiter.join();
  png->fulfil(std::make_shared<const std::string>("other"));  // only the first counts
  EXPECT_EQ(waited, bytes);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(png->peek(), bytes);
  int late = 0;
  // Adds one only if the callback receives the first bytes, so this also shows that the second
  // fulfil changed nothing.
  png->when_done([&](const PendingPng::Bytes& b) { late += b == bytes; });
  EXPECT_EQ(late, 1) << "a callback after the fact runs at once";
}

TEST(PendingPng, AFailedCodingIsDoneWithoutBytes) {
  auto png = PendingPng::ready(nullptr);
  EXPECT_TRUE(png->done());
  EXPECT_FALSE(png->wait());
  // Two levels of result: the outer one says that the coding finished in time, the inner one is
  // null because it failed. A timeout leaves the outer one empty.
  auto waited = png->wait_for(1ms);
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);
}

TEST(PendingPng, SameMeansBothDoneWithEqualBytes) {
  auto a = PendingPng::ready(std::make_shared<const std::string>("same"));
  auto b = PendingPng::ready(std::make_shared<const std::string>("same"));
  auto c = PendingPng::ready(std::make_shared<const std::string>("else"));
  auto waiting = PendingPng::pending();
  auto failed = PendingPng::ready(nullptr);
  EXPECT_TRUE(same_png(*a, *b));
  EXPECT_FALSE(same_png(*a, *c));
  EXPECT_FALSE(same_png(*a, *waiting)) << "not known yet";
  // Two failures have no bytes to compare, so they do not count as the same picture.
  EXPECT_FALSE(same_png(*failed, *PendingPng::ready(nullptr)));
}

}  // namespace
}  // namespace tarvio::core
