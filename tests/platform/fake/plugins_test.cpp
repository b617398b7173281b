// SPDX-License-Identifier: MIT
#include "platform/plugins.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"

namespace platform {
namespace {

// Checks that the plug-in registry keeps the order of adding and finds entries by type, and that
// an exit request travels through the main loop to a hook.
TEST(Plugins, RegistryKeepsOrderAndFindsByKind) {
  PluginRegistry registry;
  registry.add(create_pending_autostart());
  registry.add(create_process_plugin({"tarvio_app"}));
  registry.add(create_pending_deep_link());
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"autostart", "process", "deep-link"}));
  EXPECT_NE(registry.find<ProcessPlugin>(), nullptr);
  EXPECT_EQ(registry.find<OpenerPlugin>(), nullptr);
  auto enabled = registry.get<AutostartPlugin>().enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().code, ErrorCode::Unavailable);
}

TEST(PluginsDeathTest, LookingUpAMissingPluginAborts) {
  PluginRegistry registry;
  // A missing plug-in makes find answer null but get abort, so get suits only plug-ins known to be
  // registered.
  EXPECT_DEATH(registry.get<AutostartPlugin>(), "plug-in not registered");
}

TEST(Plugins, ProcessExitGoesThroughTheMainThreadHook) {
  fake::FakeMainLoop loop;
  int exit_code = -1;
  set_process_exit_hook([&](int code) { exit_code = code; });
  auto process = create_process_plugin({"tarvio_app"});
  std::thread([&] { process->exit(3); }).join();
  EXPECT_EQ(exit_code, -1);  // deferred to the main thread
  loop.drain();
  EXPECT_EQ(exit_code, 3);
  // The hook refers to exit_code on this test's stack, so it is cleared before the test returns.
  set_process_exit_hook({});
}

}  // namespace
}  // namespace platform
