// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "shell/settings_save.hpp"
#include "core/state.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using tarvio::core::config::HotkeySettings;
using tarvio::core::config::Settings;
using tarvio::shell::settings_save::HotkeyRefusal;
using nlohmann::json;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Real settings state and file; hotkeys, autostart and tray recorded. The
// hotkey fake refuses duplicates (case-blind) and any accelerator in `bad`.
class RecordingPorts : public tarvio::shell::settings_save::AppStateSavePorts {
 public:
  explicit RecordingPorts(tarvio::core::state::AppState& state) : AppStateSavePorts(state) {}

  std::expected<void, HotkeyRefusal> register_hotkeys(const HotkeySettings& h) override {
    calls.push_back("hotkeys:" + h.snip + "," + h.pin);
    const std::string all[] = {h.snip, h.pin, h.togglePins, h.toggleClickThrough};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (lower(all[i]) == lower(all[j])) return std::unexpected(HotkeyRefusal{tarvio::core::hotkeys::Duplicates{}});
    for (const auto& a : all)
      if (a == bad) return std::unexpected(HotkeyRefusal{tarvio::core::hotkeys::RegisterFailed{a}});
    active = h;
    return {};
  }
  void set_launch_at_login(bool enabled) override {
    calls.push_back(enabled ? "autostart:on" : "autostart:off");
    launch = enabled;
  }
  tarvio::core::config::SaveOutcome save(const Settings& record) override {
    calls.push_back("save");
    return AppStateSavePorts::save(record);
  }
  void restore(const Settings& record) override {
    calls.push_back("restore");
    AppStateSavePorts::restore(record);
  }
  platform::Result<void> rebuild_tray() override {
    calls.push_back("tray");
    if (tray_fails) return platform::fail(platform::ErrorCode::Failed, "no tray");
    return {};
  }

  std::vector<std::string> calls;
  HotkeySettings active;
  bool launch = false;
  bool tray_fails = false;
  std::string bad = "Ctrl+";
};

class SettingsSave : public ::testing::Test {
 protected:
  SettingsSave() : state{dir / "tarvio_app/config.json", {}, Settings{}}, ports(state) {
    std::filesystem::create_directories(dir / "tarvio_app");
    test_support::write_file(state.config_path, kOriginal);
  }
  static json candidate(std::string language, std::string snip, std::string pin) {
    return {{"language", language}, {"hotkeys", {{"snip", snip}, {"pin", pin}}}};
  }
  static constexpr const char* kOriginal = "{\"language\":\"en\"}";
  test_support::TempDir dir;
  tarvio::core::state::AppState state;
  RecordingPorts ports;
};

TEST_F(SettingsSave, DuplicateHotkeysAnswerTheTextOfTheLanguage) {
  struct Case {
    std::string language, text;
  } cases[] = {
      {"en", "Hotkeys must not be duplicated"},
      {"es", "Los atajos no pueden repetirse"},
      {"ja", "ショートカットキーは重複できません"},
      {"de", "Tastenkürzel dürfen nicht doppelt vergeben werden"},
      {"zh-CN", "快捷键不能重复"},
      {"zh-cn", "Hotkeys must not be duplicated"},
      {"de-DE", "Hotkeys must not be duplicated"},
      {"fr", "Hotkeys must not be duplicated"},
  };
  for (const auto& c : cases) {
    ports.calls.clear();
    const auto answer = tarvio::shell::settings_save::settings_save(ports, candidate(c.language, "F1", "f1"));
    EXPECT_EQ(answer.dump(), nlohmann::ordered_json({{"ok", false}, {"error", c.text}}).dump()) << c.language;
    // The hotkeys in force come back; nothing else is touched.
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"hotkeys:F1,f1", "hotkeys:F1,F3"})) << c.language;
  }
  EXPECT_EQ(test_support::read_file(state.config_path), kOriginal);
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state), Settings{});
}

TEST_F(SettingsSave, UnregistrableHotkeyFillsTheKeyInEachLanguage) {
  struct Case {
    std::string language, text;
  } cases[] = {
      {"en", "Failed to register hotkey: Ctrl+"},
      {"es", "No se pudo registrar el atajo: Ctrl+"},
      {"ja", "ショートカットキーを登録できませんでした: Ctrl+"},
      {"de", "Tastenkürzel konnte nicht registriert werden: Ctrl+"},
      {"zh-CN", "无法注册快捷键: Ctrl+"},
  };
  for (const auto& c : cases) {
    const auto answer = tarvio::shell::settings_save::settings_save(ports, candidate(c.language, "  Ctrl+ ", "F3"));
    EXPECT_EQ(answer["error"], c.text) << "the text comes trimmed from normalisation";
  }
  EXPECT_EQ(test_support::read_file(state.config_path), kOriginal);
}

TEST_F(SettingsSave, SuccessRunsInOrderAndAnswersTheNormalisedRecord) {
  json c = candidate("de", "F2", "F4");
  c["output"] = {{"jpegQuality", 150}};
  c["behavior"] = {{"launchAtLogin", true}};
  c["unknownKey"] = 1;
  const auto answer = tarvio::shell::settings_save::settings_save(ports, c);
  EXPECT_EQ(ports.calls, (std::vector<std::string>{"hotkeys:F2,F4", "autostart:on", "save", "tray"}));
  ASSERT_EQ(answer["ok"], true);
  EXPECT_EQ(answer.begin().key(), "ok");
  EXPECT_EQ(answer["config"]["output"]["jpegQuality"], 90);
  EXPECT_FALSE(answer["config"].contains("unknownKey"));
  EXPECT_EQ(answer["config"].dump(), Settings::serialize(tarvio::core::config::settings_snapshot(state)));
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state).hotkeys.snip, "F2");
  EXPECT_NE(test_support::read_file(state.config_path).find("\"F2\""), std::string::npos);
  EXPECT_TRUE(ports.launch);
}

TEST_F(SettingsSave, NonObjectCandidatesSaveTheDefaults) {
  for (const json& c : {json(nullptr), json::array({1, 2})}) {
    const auto answer = tarvio::shell::settings_save::settings_save(ports, c);
    ASSERT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["config"].dump(), Settings::serialize(Settings{}));
  }
}

TEST_F(SettingsSave, TrayFailureStillSucceeds) {
  ports.tray_fails = true;
  EXPECT_EQ(tarvio::shell::settings_save::settings_save(ports, candidate("en", "F2", "F4"))["ok"], true);
}

TEST_F(SettingsSave, FailedWriteIsRefusedAndRolledBack) {
  // A folder where the temporary file goes makes the write fail, even for root.
  std::filesystem::create_directories(dir / "tarvio_app/config.json.tmp");
  json c = candidate("ja", "F2", "F4");
  c["behavior"] = {{"launchAtLogin", true}};
  const auto answer = tarvio::shell::settings_save::settings_save(ports, c);
  ASSERT_EQ(answer["ok"], false);
  EXPECT_FALSE(answer.contains("config"));
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("設定を保存できませんでした: ")) << answer.dump();
  EXPECT_EQ(ports.calls, (std::vector<std::string>{"hotkeys:F2,F4", "autostart:on", "save", "restore", "autostart:off",
                                                   "hotkeys:F1,F3"}));
  EXPECT_EQ(test_support::read_file(state.config_path), kOriginal);
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state), Settings{});
  EXPECT_EQ(ports.active.snip, "F1");
  EXPECT_FALSE(ports.launch);
}

TEST(SaveTexts, EveryRowHasItsPlaceholders) {
  for (const char* language : {"en", "es", "ja", "de", "zh-CN"}) {
    const auto& t = tarvio::shell::settings_save::save_texts(language);
    EXPECT_NE(t.hotkey_register_failed.find("{key}"), std::string_view::npos) << language;
    EXPECT_NE(t.settings_write_failed.find("{error}"), std::string_view::npos) << language;
  }
}

}  // namespace
