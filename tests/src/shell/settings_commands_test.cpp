// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_app.hpp"
#include "app/settings_save_ports.hpp"
#include "shell/settings_commands.hpp"
#include "shell/settings_save.hpp"
#include "core/state.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using nlohmann::json;

// The page catalogue's copy of the texts a refused save answers with.
TEST(SettingsSaveTexts, EqualThePageCatalogue) {
  std::ifstream file(TARVIO_BACKEND_TEXTS_JSON);
  ASSERT_TRUE(file) << "missing " << TARVIO_BACKEND_TEXTS_JSON;
  const json catalogue = json::parse(file);
  // The other six are a failed save's (save_failure_test).
  ASSERT_EQ(catalogue.size(), 9u);
  for (const char* language : {"en", "zh-CN", "de", "ja", "es"}) {
    const auto& texts = tarvio::shell::settings_save::save_texts(language);
    EXPECT_EQ(catalogue.at("hotkeys.duplicate").at(language), texts.hotkeys_duplicated) << language;
    EXPECT_EQ(catalogue.at("hotkeys.registerFailed").at(language), texts.hotkey_register_failed) << language;
    EXPECT_EQ(catalogue.at("settings.writeFailed").at(language), texts.settings_write_failed) << language;
  }
}

class RecordingAutostart final : public platform::AutostartPlugin {
 public:
  platform::Result<void> enable() override {
    calls.push_back("enable");
    return {};
  }
  platform::Result<void> disable() override {
    calls.push_back("disable");
    return {};
  }
  platform::Result<bool> is_enabled() override { return !calls.empty() && calls.back() == "enable"; }
  std::vector<std::string> calls;
};

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() {
    std::filesystem::create_directories(dir / "tarvio_app");
    app.states().manage(std::shared_ptr<tarvio::core::state::AppState>(
        new tarvio::core::state::AppState{dir / "tarvio_app/config.json", {}, {}}));
    app.plugins().add(autostart);
  }
  tarvio::core::commands::Answer call(tarvio::core::commands::Handler handler, std::vector<tarvio::core::commands::ArgValue> args) {
    tarvio::core::commands::Call c{app, "test", "settings", std::move(args)};
    return handler(c);
  }
  test_support::TempDir dir;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  std::shared_ptr<RecordingAutostart> autostart = std::make_shared<RecordingAutostart>();
};

TEST_F(SettingsCommands, SaveWritesTheFileAndFollowsLaunchAtLogin) {
  auto answer = call(tarvio::app::settings_save,
                     {json{{"behavior", {{"launchAtLogin", true}}}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"], true);
  EXPECT_EQ((*answer)["config"]["behavior"]["launchAtLogin"], true);
  const auto saved = json::parse(test_support::read_file(dir / "tarvio_app/config.json"));
  EXPECT_EQ(saved["behavior"]["launchAtLogin"], true);
  answer = call(tarvio::app::settings_save, {json{{"behavior", {{"launchAtLogin", false}}}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(autostart->calls, (std::vector<std::string>{"enable", "disable"}));
}

TEST_F(SettingsCommands, AFailedWriteIsRefusedAndLaunchAtLoginGoesBack) {
  // A folder where the file should be: the write fails.
  std::filesystem::create_directories(dir / "tarvio_app/config.json");
  auto answer = call(tarvio::app::settings_save,
                     {json{{"language", "de"}, {"behavior", {{"launchAtLogin", true}}}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"], false);
  EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with("Einstellungen konnten nicht gespeichert werden: "));
  EXPECT_EQ(autostart->calls, (std::vector<std::string>{"enable", "disable"}));
}

TEST_F(SettingsCommands, ShellAnswers) {
  auto version = call(tarvio::shell::settings_commands::update_version, {});
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "0.14.1");
  auto path = call(tarvio::shell::settings_commands::settings_default_quick_save_path, {});
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->get<std::string>().ends_with("/Screenshot-$yyyyMMdd-HHmmss$.png"));
}

}  // namespace
