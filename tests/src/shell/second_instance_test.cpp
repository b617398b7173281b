// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "shell/second_instance.hpp"

namespace {

namespace si = tarvio::shell::second_instance;
using si::ForwardedCommand;
using si::Plan;

// Sets every step of a plan by position, so each table row has to spell out the steps that must
// not happen as well as those that must. The order is login request, close pins, start pin,
// callback link, settings window.
Plan make(bool login, bool close_pins, bool pin, std::optional<std::string> callback, bool settings) {
  Plan p;
  p.emit_login_request = login;
  p.close_all_pins = close_pins;
  p.start_pin = pin;
  p.account_callback = std::move(callback);
  p.show_settings = settings;
  return p;
}

// Each row: what the parser made of a later start's arguments, the callback
// link found among them, and what the running instance must do.
TEST(SecondInstancePlan, ArgumentTable) {
  // A typed empty optional, used both for a row's missing link and for a plan without a callback.
  const std::optional<std::string> none;
  const std::optional<std::string> link = "tarvio://auth/callback?code=x";
  // In these rows a link reaches the plan only when the command is other: beside auth_login or pin
  // it is left out. The settings window is shown for every command here except unpin_all and pin.
  struct Row {
    const char* what;
    ForwardedCommand command;
    std::optional<std::string> link;
    Plan plan;
  } rows[] = {
      {"no arguments", ForwardedCommand::other, none, make(false, false, false, none, true)},
      {"--cli auth login", ForwardedCommand::auth_login, none, make(true, false, false, none, true)},
      {"auth login beside a callback link: the link waits", ForwardedCommand::auth_login, link,
       make(true, false, false, none, true)},
      {"--cli auth status", ForwardedCommand::other, none, make(false, false, false, none, true)},
      {"unpin --all: no settings window", ForwardedCommand::unpin_all, none, make(false, true, false, none, false)},
      {"pin a.png", ForwardedCommand::pin, link, make(false, false, true, none, false)},
      {"tarvio://auth/callback?code=x", ForwardedCommand::other, link,
       make(false, false, false, link, true)},
      {"x tarvio://auth/callback", ForwardedCommand::other, "tarvio://auth/callback",
       make(false, false, false, "tarvio://auth/callback", true)},
      {"tarvio://auth/other", ForwardedCommand::other, none, make(false, false, false, none, true)},
      {"a parse error (unpin 3)", ForwardedCommand::other, none, make(false, false, false, none, true)},
  };
  for (const auto& row : rows) EXPECT_EQ(si::plan_second_instance(row.command, row.link), row.plan) << row.what;
}

class RecordingTargets : public si::Targets {
 public:
  void emit_login_request() override { calls.push_back("login-request"); }
  // Recorded as a call of its own, so the test can see that the pins are listed once, before the
  // first one closes. The three ids come in a fixed order that the closing has to follow.
  std::vector<std::string> pin_ids_bottom_first() override {
    calls.push_back("list-pins");
    return {"p-low", "p-mid", "p-top"};
  }
  void close_pin(const std::string& id) override { calls.push_back("close:" + id); }
  void start_pin() override { calls.push_back("start-pin"); }
  void emit_account_callback(const std::string& url) override { calls.push_back("callback:" + url); }
  void show_settings_window() override { calls.push_back("settings"); }
  std::vector<std::string> calls;
};

// Builds each plan with plan_second_instance instead of by hand, so planning and running are
// checked together. Where a plan has the settings window, it comes last, after the login request
// or the callback.
TEST(SecondInstancePlan, RunsItsStepsInOrder) {
  RecordingTargets t;
  si::run_plan(si::plan_second_instance(ForwardedCommand::unpin_all, std::nullopt), t);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"list-pins", "close:p-low", "close:p-mid", "close:p-top"}));
  // Emptied between runs so that each comparison sees the steps of one plan only.
  t.calls.clear();
  si::run_plan(si::plan_second_instance(ForwardedCommand::auth_login, std::nullopt), t);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"login-request", "settings"}));
  t.calls.clear();
  // The fragment after the callback path has to reach the target unchanged, as part of the full
  // link.
  si::run_plan(si::plan_second_instance(ForwardedCommand::other, "tarvio://auth/callback#f"), t);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"callback:tarvio://auth/callback#f", "settings"}));
}

TEST(ForwardedDeepLink, OnlyTwoEntriesWithOurScheme) {
  using V = std::vector<std::string>;
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "tarvio://auth/callback?code=x"}), "tarvio://auth/callback?code=x");
  // The path plays no part at this step, so a link to some other place is returned too.
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "tarvio://auth/other"}), "tarvio://auth/other");
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "TARVIO:x"}), "TARVIO:x");
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "x", "tarvio://auth/callback"}), std::nullopt);
  EXPECT_EQ(si::forwarded_deep_link(V{"/app"}), std::nullopt);
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "https://tarvio.app/"}), std::nullopt);
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "tarvios://x"}), std::nullopt);
  EXPECT_EQ(si::forwarded_deep_link(V{"/app", "tarvio"}), std::nullopt);
  EXPECT_EQ(si::startup_deep_links(V{"/app", "tarvio://auth/callback"}), V{"tarvio://auth/callback"});
  // Command-line words without the scheme give an empty list rather than an error.
  EXPECT_TRUE(si::startup_deep_links(V{"/app", "--cli", "auth", "login"}).empty());
}

TEST(WindowEvents, ReactionTable) {
  using si::WindowEventKind;
  using si::WindowReaction;
  // Both callbacks raise this count, which shows whether the setting was asked for at all and not
  // just what it answered.
  int snapshots = 0;
  auto on = [&] { ++snapshots; return true; };
  auto off = [&] { ++snapshots; return false; };
  struct Row {
    // An overlay is known by the prefix "overlay-": the label matches even with nothing after the
    // dash, while plain "overlay" doesn't. The tray menu and the pin host each react to one kind
    // of event and ignore the others tested.
    const char* label;
    WindowEventKind event;
    bool test_mode;
    // The answer the callback gives when asked whether a snip ends on blur. Only the overlay rows
    // depend on it.
    bool cancel;
    WindowReaction want;
  } rows[] = {
      {"tray-menu", WindowEventKind::focus_lost, false, true, WindowReaction::hide_tray_menu},
      {"tray-menu", WindowEventKind::focus_gained, false, true, WindowReaction::none},
      {"tray-menu", WindowEventKind::destroyed, false, true, WindowReaction::none},
      {"pin-host", WindowEventKind::destroyed, false, true, WindowReaction::close_all_pins},
      {"pin-host", WindowEventKind::focus_lost, false, true, WindowReaction::none},
      {"overlay-1", WindowEventKind::focus_lost, false, true, WindowReaction::cancel_snip_on_blur},
      {"overlay-", WindowEventKind::focus_lost, false, true, WindowReaction::cancel_snip_on_blur},
      {"overlay-1", WindowEventKind::focus_lost, false, false, WindowReaction::none},
      {"overlay-1", WindowEventKind::focus_lost, true, true, WindowReaction::none},
      {"overlay-1", WindowEventKind::focus_gained, false, true, WindowReaction::none},
      {"overlay", WindowEventKind::focus_lost, false, true, WindowReaction::none},
      {"settings", WindowEventKind::focus_lost, false, true, WindowReaction::none},
  };
  for (const auto& r : rows) {
    // The two lambdas have different types, so one is wrapped in std::function to give both
    // branches of the choice a common type.
    EXPECT_EQ(si::react_to_window_event(r.label, r.event, r.test_mode, r.cancel ? std::function<bool()>(on) : off), r.want)
        << r.label << " test_mode=" << r.test_mode;
  }
  // The table above has already raised the count through its overlay rows, so it starts again from
  // zero for the check below.
  snapshots = 0;
  // The callback would answer true, so a reaction of none alone wouldn't prove that it was
  // skipped; the count does.
  si::react_to_window_event("overlay-1", WindowEventKind::focus_lost, true, on);
  EXPECT_EQ(snapshots, 0) << "test mode decides before the settings are read";
}

}  // namespace
