// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "shell/setup_shell.hpp"

namespace {

namespace ss = tarvio::shell::setup;
using tarvio::shell::second_instance::ForwardedCommand;

class RecordingPorts : public ss::SetupPorts {
 public:
  void set_launch_at_login(bool on) override { log(on ? "autostart:on" : "autostart:off"); }
  platform::Result<void> register_scheme(std::string_view s) override {
    log("scheme:" + std::string(s));
    if (scheme_fails) return platform::fail(platform::ErrorCode::Io, "denied");
    return {};
  }
  void listen_for_deep_links() override { log("listen"); }
  std::vector<std::string> startup_deep_links() override { return links; }
  void emit_account_callback(const std::string& url) override { log("callback:" + url); }
  void emit_login_request() override { log("login-request"); }
  std::optional<std::string> find_auth_callback_arg(const std::vector<std::string>& args) override {
    for (const auto& a : args)
      if (a.starts_with("tarvio://auth/callback")) return a;
    return std::nullopt;
  }
  ForwardedCommand classify_forwarded(const std::vector<std::string>&) override { return command; }
  void show_settings_window() override { log("settings"); }
  void start_probe(tarvio::shell::probes::Probe p) override { log("probe:" + std::to_string(static_cast<int>(p))); }
  void guard_and_show_settings_window() override { log("guard+show"); }
  void start_snip_probe() override { log("snip-probe"); }
  void start_ocr_probe(std::string value) override { log("ocr-probe:" + value); }

  void log(std::string s) { calls.push_back(std::move(s)); }
  std::vector<std::string> calls;
  std::vector<std::string> links;
  ForwardedCommand command = ForwardedCommand::other;
  bool scheme_fails = false;
};

tarvio::shell::probes::EnvReader env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

using V = std::vector<std::string>;

TEST(SetupShellSteps, PlainStartInOrder) {
  RecordingPorts p;
  ss::run_shell_steps(p, true, {"/app"}, env_of({}));
  EXPECT_EQ(p.calls, (V{"autostart:on", "scheme:tarvio", "listen", "guard+show"}));
}

TEST(SetupShellSteps, CallbackLinkWinsOverTheCommand) {
  RecordingPorts p;
  p.links = {"tarvio://auth/callback?code=1"};
  p.command = ForwardedCommand::auth_login;
  ss::run_shell_steps(p, false, {"/app", "tarvio://auth/callback?code=1"}, env_of({}));
  EXPECT_EQ(p.calls, (V{"autostart:off", "scheme:tarvio", "listen", "callback:tarvio://auth/callback?code=1",
                        "callback:tarvio://auth/callback?code=1", "settings", "guard+show"}));
}

TEST(SetupShellSteps, OnlyAuthLoginActsAtStart) {
  for (auto [command, want] : {std::pair{ForwardedCommand::auth_login, true}, {ForwardedCommand::pin, false},
                               {ForwardedCommand::unpin_all, false}, {ForwardedCommand::other, false}}) {
    RecordingPorts p;
    p.command = command;
    p.scheme_fails = true;  // logged, and start-up goes on
    ss::run_shell_steps(p, false, {"/app", "--cli", "x"}, env_of({}));
    const V base = {"autostart:off", "scheme:tarvio", "listen"};
    V expected = base;
    if (want) expected.push_back("login-request");
    expected.push_back("guard+show");
    EXPECT_EQ(p.calls, expected);
  }
}

TEST(SetupShellSteps, ProbesAroundTheSettingsWindow) {
  RecordingPorts p;
  ss::run_shell_steps(p, false, {"/app"},
                      env_of({{"E2E", "1"}, {"E2E_PIN", "1"}, {"E2E_SCROLL", "1"}, {"SNIP_PROBE", "1"}, {"OCR_PROBE", "0"}}));
  EXPECT_EQ(p.calls, (V{"autostart:off", "scheme:tarvio", "listen", "probe:1", "probe:4", "guard+show", "snip-probe",
                        "ocr-probe:0"}));
  RecordingPorts q;
  ss::run_shell_steps(q, false, {"/app"}, env_of({{"E2E_AUTOSNIP", "1"}, {"SNIP_PROBE", "1"}}));
  EXPECT_EQ(q.calls, (V{"autostart:off", "scheme:tarvio", "listen", "guard+show", "snip-probe"}));
}

}  // namespace
