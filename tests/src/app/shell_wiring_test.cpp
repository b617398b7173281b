// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "pin/pin_host.hpp"
#include "shell/shell_plugins.hpp"
#include "app/shell_wiring.hpp"
#include "core/state.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using tarvio::shell::second_instance::ForwardedCommand;
using Args = std::vector<std::string>;

// The table fixes how a full argument list, program path included, is classed. The words may
// follow "--cli" or stand right after the program path, so both "--cli auth login" and "auth
// login" give auth_login. An unpin without --all, a bare "--cli", a link and an empty list end as
// other, which means that no row expects an error.
TEST(ForwardedCommand, ReadsTheWordsAfterCliOrTheProgram) {
  struct Case {
    Args args;
    ForwardedCommand expected;
  } cases[] = {
      {{"tarvio_app", "--cli", "auth", "login"}, ForwardedCommand::auth_login},
      // "--cli" counts only first: links and file names may carry one.
      {{"tarvio_app", "--minimized", "--cli", "auth", "login"}, ForwardedCommand::other},
      {{"tarvio_app", "tarvio://auth/callback?code=x", "--cli", "pin"}, ForwardedCommand::other},
      {{"tarvio_app", "tarvio://auth/callback?code=x|--cli|pin"}, ForwardedCommand::other},
      {{"tarvio_app", "tarvio://x\n--cli\npin"}, ForwardedCommand::other},
      {{"tarvio_app", "auth", "login"}, ForwardedCommand::auth_login},
      {{"tarvio_app", "--cli", "auth"}, ForwardedCommand::other},  // status
      {{"tarvio_app", "--cli", "auth", "status"}, ForwardedCommand::other},
      {{"tarvio_app", "--cli", "unpin", "--all"}, ForwardedCommand::unpin_all},
      {{"tarvio_app", "--cli", "unpin"}, ForwardedCommand::other},
      {{"tarvio_app", "--cli", "pin"}, ForwardedCommand::pin},
      {{"tarvio_app", "--cli", "pin", "a.png"}, ForwardedCommand::pin},
      {{"tarvio_app", "--cli"}, ForwardedCommand::other},
      {{"tarvio_app"}, ForwardedCommand::other},
      {{}, ForwardedCommand::other},
      {{"tarvio_app", "tarvio://auth/callback"}, ForwardedCommand::other},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch. The message gives just the number of
  // arguments, which several rows share, so use it together with the two printed values to find
  // the row.
  for (const auto& c : cases) EXPECT_EQ(tarvio::app::wiring::forwarded_command(c.args), c.expected) << c.args.size();
}

class RecordingAutostart final : public platform::AutostartPlugin {
 public:
  platform::Result<void> enable() override {
    enabled = true;
    return {};
  }
  platform::Result<void> disable() override {
    enabled = false;
    return {};
  }
  platform::Result<bool> is_enabled() override { return enabled; }
  bool enabled = false;
};

// The running application's side: set-up steps, then hand-overs.
class ShellWiring : public ::testing::Test {
 protected:
  // The folders and the three switches are settled before any state or plug-in is registered, so
  // what the tests write stays under dir and the outcome does not depend on the variables of the
  // shell that started them.
  ShellWiring() {
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.unset("E2E");
    env.unset("SNIP_PROBE");
    env.unset("OCR_PROBE");
    // Built with new because the empty braces have no type that make_shared could forward to the
    // constructor.
    app.states().manage(std::shared_ptr<tarvio::core::state::AppState>(
        new tarvio::core::state::AppState{dir / "config.json", {}, {}}));
    app.states().manage(std::make_shared<tarvio::pin::host::PinStateHolder>());
    // The fixture keeps its own pointer to the recorder, so a test can look at enabled after the
    // application has used the plug-in.
    app.plugins().add(autostart);
    app.plugins().add(deep_link);
    // The login test looks this window up by its label, so it has to exist before the set-up steps
    // run.
    platform::WindowOptions settings;
    settings.label = "settings";
    (void)app.build_window(settings);
  }
  // Flattens what the fake application emitted into "name=payload" texts in order of emission. A
  // null payload reads as "=null" and a text payload keeps its JSON quotes. Comparing the whole
  // list also catches an event too many.
  std::vector<std::string> emitted_events() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : app.emitted) names.push_back(name + "=" + payload.dump());
    return names;
  }
  // Members are destroyed in reverse order of declaration: the application goes before the
  // environment guard, and the guard before the folder that the variables point into. Keep that
  // order when adding members.
  test_support::TempDir dir;
  test_support::EnvGuard env;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  std::shared_ptr<RecordingAutostart> autostart = std::make_shared<RecordingAutostart>();
  // Member initialisers run before the constructor body, so this plug-in is created before the XDG
  // variables are set.
  std::shared_ptr<tarvio::shell::plugins::DeepLinkShell> deep_link =
      tarvio::shell::plugins::create_deep_link_plugin({"tarvio_app"});
};

TEST_F(ShellWiring, SetupActsOnLaunchAtLoginAndALoginRequest) {
  // The program's own first start carries the command here, without any hand-over from a second
  // one.
  app.arguments = {"tarvio_app", "--cli", "auth", "login"};
  tarvio::core::config::Settings snapshot;
  snapshot.behavior.launchAtLogin = true;
  tarvio::app::wiring::run_setup_steps(app, snapshot);
  EXPECT_TRUE(autostart->enabled);
  // The exact list shows that the login request went out once and that nothing was taken for a
  // link.
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://login-request=null"}));
  // The scheme handler is registered in the private data folder.
  EXPECT_TRUE(std::filesystem::exists(dir / "data/applications"));
  EXPECT_TRUE(app.fake_window("settings")->visible);
}

TEST_F(ShellWiring, HandOversReachTheDeepLinkListenerAndThePlan) {
  tarvio::app::wiring::run_setup_steps(app, {});
  // Drops whatever the set-up emitted, so that the next list holds the events of one hand-over.
  // The same clearing comes before each later call.
  app.emitted.clear();
  tarvio::app::wiring::on_second_instance(app, {"tarvio_app", "tarvio://auth/callback?code=x"}, "/");
  // Once, through the deep-link listener: a sign-in code is good once.
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://callback=\"tarvio://auth/callback?code=x\""}));
  // A link is only a link, whatever it holds; the same for a "--cli" after it.
  app.emitted.clear();
  // The link is one argument that merely contains separators. Splitting it at "|" would find
  // "--cli auth login" and add a login request to the list.
  tarvio::app::wiring::on_second_instance(app, {"tarvio_app", "tarvio://auth/callback?code=x|--cli|auth|login"}, "/");
  EXPECT_EQ(emitted_events(),
            (std::vector<std::string>{"account://callback=\"tarvio://auth/callback?code=x|--cli|auth|login\""}));
  app.emitted.clear();
  // Here the command words are arguments of their own, but they follow a link, so they are classed
  // as other and just the callback is emitted.
  tarvio::app::wiring::on_second_instance(app, {"tarvio_app", "tarvio://auth/callback?code=z", "--cli", "auth", "login"},
                                          "/");
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://callback=\"tarvio://auth/callback?code=z\""}));
  app.emitted.clear();
  // The link is found behind an unrelated word too, not just right after the program path.
  tarvio::app::wiring::on_second_instance(app, {"tarvio_app", "x", "tarvio://auth/callback"}, "/");
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://callback=\"tarvio://auth/callback\""}));
  // The plug-in takes its scheme in any case and the listener passes the
  // link on in its normal form; the hand-over compares byte for byte.
  app.emitted.clear();
  tarvio::app::wiring::on_second_instance(app, {"tarvio_app", "TARVIO://auth/callback?code=y"}, "/");
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://callback=\"tarvio://auth/callback?code=y\""}));
  app.emitted.clear();
  // The same event as at a first start, this time from a hand-over. The program path differs from
  // the other calls and plays no part.
  tarvio::app::wiring::on_second_instance(app, {"tarvio", "--cli", "auth", "login"}, "/");
  EXPECT_EQ(emitted_events(), (std::vector<std::string>{"account://login-request=null"}));
}

TEST_F(ShellWiring, TrayMenuFocusLossHidesIt) {
  platform::WindowOptions options;
  options.label = "tray-menu";
  (void)app.build_window(options);
  auto menu = app.fake_window("tray-menu");
  // Set by hand, so that the check after the focus gain has something to lose.
  menu->visible = true;
  // Gain and loss arrive as the same event kind and differ in the flag alone. Trying the gain
  // first proves that the menu is not hidden by just any focus event.
  tarvio::app::wiring::on_window_event(app, *menu, {platform::WindowEventKind::Focused, true});
  EXPECT_TRUE(menu->visible);
  tarvio::app::wiring::on_window_event(app, *menu, {platform::WindowEventKind::Focused, false});
  EXPECT_FALSE(menu->visible);
}

}  // namespace
