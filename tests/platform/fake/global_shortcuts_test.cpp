// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/global_shortcuts_fake.hpp"
#include "platform/global_shortcuts.hpp"

namespace {

using platform::parse_accelerator;

// Checks the accelerator parser and a fake shortcut registry. The parser tests turn a text into
// its canonical spelling or into an InvalidArgument error. The registry tests register handlers
// under such texts, drive them with press and release, and compare what the handlers recorded. A
// combination is matched by meaning and not by spelling, so a shortcut registered as F1 can be
// unregistered as f1.
TEST(Accelerator, ParsesWhatThePreferencesPageRecords) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Modifiers come out in a fixed order, so shift+alt+x becomes Alt+Shift+X. A plus sign can be
  // the key itself: in Shift++ the first one separates and the second is the key, which
  // Control+Plus writes as a word.
  const std::vector<Case> cases = {
      {"F1", "F1"},
      {"f24", "F24"},
      {"Shift+F3", "Shift+F3"},
      {"Alt+Shift+X", "Alt+Shift+X"},
      {"shift+alt+x", "Alt+Shift+X"},
      {"Control+Shift+F5", "Control+Shift+F5"},
      {"ctrl + a", "Control+A"},
      {"CmdOrCtrl+Q", "Control+Q"},
      {"Super+Space", "Super+Space"},
      {"Meta+7", "Super+7"},
      {"Alt+Space", "Alt+Space"},
      {"ArrowUp", "ArrowUp"},
      {"up", "ArrowUp"},
      {"Return", "Enter"},
      {"esc", "Escape"},
      {"Tab", "Tab"},
      {"PrintScreen", "PrintScreen"},
      {"Control+/", "Control+/"},
      {"Shift+;", "Shift+;"},
      {"Shift++", "Shift++"},
      {"+", "+"},
      {"Shift + +", "Shift++"},
      {"Control+Plus", "Control++"},
      {"0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->to_string(), c.canonical);
  }
}

TEST(Accelerator, RefusesMalformedTexts) {
  // Refused here are texts without a key, one modifier given twice under two names, function keys
  // outside F1 to F24 or with a leading zero, two keys, and a modifier after the key.
  for (const char* text : {"", "   ", "Shift+", "Shift", "Ctrl+Control+A", "Hyper+A", "F0", "F25", "F01",
                           "Ctrl++A", "A+B", "Shift+NumLock", "Shift+é", "F1+Shift"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, platform::ErrorCode::InvalidArgument);
  }
}

// Handlers made here keep a pointer to the recorder, so it must stay alive and in place while they
// can be called.
struct Recorder {
  std::vector<std::string> events;
  platform::ShortcutHandler handler(const std::string& name) {
    return [this, name](const platform::Accelerator&, platform::ShortcutState state) {
      events.push_back(name + (state == platform::ShortcutState::Pressed ? " down" : " up"));
    };
  }
};

TEST(FakeGlobalShortcuts, RegistryRefusesTheSameCombinationUnderAnyName) {
  platform::FakeGlobalShortcuts shortcuts;
  Recorder recorder;
  ASSERT_TRUE(shortcuts.register_shortcut("Shift+F3", recorder.handler("a")));
  auto again = shortcuts.register_shortcut("shift + f3", recorder.handler("b"));
  ASSERT_FALSE(again);
  EXPECT_EQ(shortcuts.registered_count(), 1u);

  shortcuts.press("Shift+F3");
  shortcuts.release("Shift+F3");
  // The refused second registration leaves the first in force: only handler a hears the key.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"a down", "a up"}));
}

TEST(FakeGlobalShortcuts, HeldElsewhereUnparsableAndUnregister) {
  platform::FakeGlobalShortcuts shortcuts;
  Recorder recorder;
  shortcuts.hold_elsewhere("F3");
  auto held = shortcuts.register_shortcut("F3", recorder.handler("f3"));
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().code, platform::ErrorCode::Unavailable);
  EXPECT_FALSE(shortcuts.register_shortcut("Shift+Nope", recorder.handler("x")));
  EXPECT_EQ(shortcuts.registered_count(), 0u);
  EXPECT_TRUE(shortcuts.grabbed().empty());

  ASSERT_TRUE(shortcuts.register_shortcut("F1", recorder.handler("f1")));
  EXPECT_EQ(shortcuts.unregister("F2").error().code, platform::ErrorCode::NotFound);
  ASSERT_TRUE(shortcuts.unregister("f1"));
  // With the handler gone, press reports that nobody took the key.
  EXPECT_FALSE(shortcuts.press("F1"));
  EXPECT_TRUE(shortcuts.grabbed().empty());
}

TEST(FakeGlobalShortcuts, HandlerMayReplaceItselfWhileRunning) {
  platform::FakeGlobalShortcuts shortcuts;
  int calls = 0;
  // The running handler removes its own registration and adds another, so the registry must cope
  // with losing the entry it is calling. The first press adds 1, and just one of the later release
  // and press may reach the replacement: 1 + 10 = 11, where both would give 21.
  ASSERT_TRUE(shortcuts.register_shortcut("F1", [&](const platform::Accelerator&, platform::ShortcutState) {
    ++calls;
    ASSERT_TRUE(shortcuts.unregister_all());
    ASSERT_TRUE(shortcuts.register_shortcut("F1", [&](const platform::Accelerator&, platform::ShortcutState) {
      calls += 10;
    }));
  }));
  shortcuts.press("F1");
  shortcuts.release("F1");
  shortcuts.press("F1");
  EXPECT_EQ(calls, 11);
}

}  // namespace
