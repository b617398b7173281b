// SPDX-License-Identifier: MIT
// The X11 global shortcuts against a real server: xdotool presses the keys,
// a second client plays the other program that holds a combination.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/global_shortcuts.hpp"
#include "x11_test_session.hpp"

namespace {

struct Counts {
  int pressed = 0;
  int released = 0;
};

platform::ShortcutHandler counting(Counts& counts) {
  return [&counts](const platform::Accelerator&, platform::ShortcutState state) {
    if (state == platform::ShortcutState::Pressed) ++counts.pressed;
    else ++counts.released;
  };
}

class GlobalShortcutsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x11_test::open_gdk());
    shortcuts = platform::create_global_shortcuts();
  }
  std::unique_ptr<platform::GlobalShortcuts> shortcuts;
};

TEST_F(GlobalShortcutsX11, KeyPressAndReleaseReachTheHandler) {
  Counts f1;
  ASSERT_TRUE(shortcuts->register_shortcut("F1", counting(f1)));
  ASSERT_TRUE(x11_test::xdotool("key F1"));
  ASSERT_TRUE(x11_test::pump_until([&] { return f1.released == 1; }));
  EXPECT_EQ(f1.pressed, 1);
}

TEST_F(GlobalShortcutsX11, ModifiersMustMatchButLockKeysDoNotMatter) {
  Counts shift_f3;
  ASSERT_TRUE(shortcuts->register_shortcut("Shift+F3", counting(shift_f3)));
  // A bare F3 is not ours; the Shift+F3 after it proves the bare one was seen.
  ASSERT_TRUE(x11_test::xdotool("key F3 key shift+F3"));
  ASSERT_TRUE(x11_test::pump_until([&] { return shift_f3.released == 1; }));
  EXPECT_EQ(shift_f3.pressed, 1);

  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    ASSERT_TRUE(x11_test::xdotool(std::string("key ") + lock + " key shift+F3 key " + lock));
    int expected = shift_f3.released + 1;
    ASSERT_TRUE(x11_test::pump_until([&] { return shift_f3.released == expected; }));
  }
  EXPECT_EQ(shift_f3.pressed, 3);
}

TEST_F(GlobalShortcutsX11, HeldKeyGivesOnePress) {
  Counts f1;
  ASSERT_TRUE(shortcuts->register_shortcut("F1", counting(f1)));
  // Held past the server's repeat delay (660 ms by default), so its
  // auto-repeat sends more key-downs before the one key-up.
  ASSERT_TRUE(x11_test::xdotool("keydown F1 sleep 0.8 keyup F1"));
  ASSERT_TRUE(x11_test::pump_until([&] { return f1.released == 1; }));
  EXPECT_EQ(f1.pressed, 1);
}

TEST_F(GlobalShortcutsX11, CombinationHeldByAnotherClientIsRefused) {
  x11_test::OtherClient other;
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.grab(XK_F3, 0));

  Counts unused;
  auto refused = shortcuts->register_shortcut("F3", counting(unused));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::ErrorCode::Unavailable);
  EXPECT_FALSE(shortcuts->is_registered("F3"));
  EXPECT_EQ(shortcuts->registered_count(), 0u);

  other.ungrab(XK_F3, 0);
  Counts f3;
  EXPECT_TRUE(shortcuts->register_shortcut("F3", counting(f3)));
}

TEST_F(GlobalShortcutsX11, PartlyRefusedGrabLeavesNothingBehind) {
  x11_test::OtherClient other;
  ASSERT_TRUE(other.connected());
  // The other program holds only the Num Lock variant: our plain grab goes
  // through first and must be given back when the whole registration fails.
  ASSERT_TRUE(other.grab(XK_F4, Mod2Mask));
  Counts f4;
  ASSERT_FALSE(shortcuts->register_shortcut("F4", counting(f4)));
  EXPECT_TRUE(other.grab(XK_F4, 0));
  EXPECT_TRUE(other.grab(XK_F4, LockMask));
}

TEST_F(GlobalShortcutsX11, UnregisterAllReleasesTheServerGrabs) {
  Counts counts;
  ASSERT_TRUE(shortcuts->register_shortcut("F1", counting(counts)));
  ASSERT_TRUE(shortcuts->register_shortcut("Alt+Shift+X", counting(counts)));
  x11_test::OtherClient other;
  ASSERT_TRUE(other.connected());
  EXPECT_FALSE(other.grab(XK_F1, 0));

  ASSERT_TRUE(shortcuts->unregister_all());
  EXPECT_EQ(shortcuts->registered_count(), 0u);
  EXPECT_TRUE(other.grab(XK_F1, 0));
  EXPECT_TRUE(other.grab(XK_x, ShiftMask | Mod1Mask));
}

TEST_F(GlobalShortcutsX11, SameKeyTwiceIsRefusedEvenUnderAnotherName) {
  Counts counts;
  ASSERT_TRUE(shortcuts->register_shortcut("Shift+1", counting(counts)));
  EXPECT_FALSE(shortcuts->register_shortcut("shift + 1", counting(counts)));
  // "!" lives on the same key as "1".
  EXPECT_FALSE(shortcuts->register_shortcut("Shift+!", counting(counts)));
  EXPECT_EQ(shortcuts->registered_count(), 1u);
}

}  // namespace
