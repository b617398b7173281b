// SPDX-License-Identifier: MIT
#include "snip/uia_screen_reader.hpp"

#include <gtest/gtest.h>

#include "platform/fake/accessibility_status_fake.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::snip {
namespace {

// The program holds the switch from set-up to its end; a quit that comes
// before the hold (set-up hands it to a worker) leaves the switch alone.
TEST(ScreenReaderFlag, HeldFromSetUpToTheEndAndNeverAfterTheEnd) {
  test_support::TempDir dir;
  auto bus = std::make_shared<platform::fake::MemoryAccessibilityStatus>();
  set_screen_reader_status(bus);
  hold_screen_reader_flag(dir.path());
  EXPECT_TRUE(screen_reader_marker());
  EXPECT_TRUE(bus->on);
  hold_screen_reader_flag(dir.path());  // once
  release_screen_reader_flag();
  EXPECT_FALSE(screen_reader_marker());
  EXPECT_FALSE(bus->on);

  set_screen_reader_status(bus);
  release_screen_reader_flag();
  hold_screen_reader_flag(dir.path());
  EXPECT_FALSE(screen_reader_marker());
  EXPECT_FALSE(bus->on) << "a hold after the end switched the switch on";
  set_screen_reader_status(nullptr);
}

}  // namespace
}  // namespace tarvio::snip
