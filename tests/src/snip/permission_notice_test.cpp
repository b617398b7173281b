// SPDX-License-Identifier: MIT
#include "snip/permission_notice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/state.hpp"
#include "platform/fake/fake_app.hpp"

namespace tarvio::snip::permission_notice {
namespace {

namespace fake = platform::fake;

// The notice is built once, in the middle of the primary display, and a
// second notice only shows and focuses the same window.
TEST(PermissionNotice, IsBuiltOnceCentredOnThePrimaryDisplayAndShownAgainAfterwards) {
  fake::FakeApp app;
  app.states().manage(std::make_shared<core::state::AppState>());
  show_permission_notice(app, CaptureBlockedKind::Permission);
  auto window = app.fake_window("permission-notice");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->options.centered);
  EXPECT_FALSE(window->options.x || window->options.y);
  EXPECT_EQ(window->options.width, 480);
  EXPECT_EQ(window->options.height, 208);
  EXPECT_TRUE(window->options.always_on_top);

  close_permission_notice(app);
  EXPECT_FALSE(window->visible);
  show_permission_notice(app, CaptureBlockedKind::Permission);
  EXPECT_EQ(app.fake_window("permission-notice"), window) << "one window serves every notice";
  EXPECT_TRUE(window->visible);
  const auto ops = window->taken_operations();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "set_focus"), ops.end());
}

}  // namespace
}  // namespace tarvio::snip::permission_notice
