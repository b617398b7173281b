// SPDX-License-Identifier: MIT
#include "platform/state_registry.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks that a registry keeps one shared object per type, returns it by reference or as a
// nullable pointer, and aborts on a lookup before registration or a second registration.
struct Counter {
  int value = 0;
};
struct NeverManaged {};

TEST(StateRegistry, GivesBackTheRegisteredValue) {
  StateRegistry registry;
  registry.manage(std::make_shared<Counter>(Counter{7}));
  EXPECT_EQ(registry.state<Counter>().value, 7);
  // A write through the reference must be visible through the pointer lookup, so both have to
  // reach one object.
  registry.state<Counter>().value = 8;
  EXPECT_EQ(registry.try_state<Counter>()->value, 8);
  EXPECT_EQ(registry.try_state<NeverManaged>(), nullptr);
}

TEST(StateRegistryDeathTest, LookupBeforeManageAborts) {
  StateRegistry registry;
  EXPECT_DEATH(registry.state<NeverManaged>(),
               "state\\(\\) called before manage\\(\\) for platform::\\(anonymous namespace\\)::NeverManaged");
}

TEST(StateRegistryDeathTest, RegisteringTwiceAborts) {
  StateRegistry registry;
  registry.manage(std::make_shared<Counter>());
  EXPECT_DEATH(registry.manage(std::make_shared<Counter>()), "already being managed");
}

}  // namespace
}  // namespace platform
