// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "test_support/env_guard.hpp"
#include "test_support/process_log.hpp"
#include "shell/probes.hpp"

namespace {

namespace pr = tarvio::shell::probes;
using pr::Probe;

// The map is captured by value, so the reader keeps its own copy and stays usable after the
// caller's map is gone. A name missing from the map gives nullopt, while a name set to an empty
// string gives that empty string; the OCR_PROBE rows below rely on this difference.
pr::EnvReader env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Each row feeds one made-up environment to all three readers, so a variable that leaks from one
// probe kind into another shows up as a mismatch. Matching is by exact text: "true", "01" and "1 "
// with a trailing space all count as not set to 1.
TEST(ProbeGating, ByTestModeAndExactValues) {
  struct Row {
    std::map<std::string, std::string> env;
    // Compared as a vector, so order counts. The environment is a map and forgets the order its
    // entries were written in; the row with all five variables set therefore pins the start order:
    // autosnip, pin, open settings, sync push, scroll.
    std::vector<Probe> e2e;
    bool snip;
    // Holds the raw value, not a yes or no: "0" still asks for the probe and comes through as "0",
    // and an empty string differs from nullopt. Neither this nor the snip flag needs E2E to be 1.
    std::optional<std::string> ocr;
  } rows[] = {
      {{}, {}, false, std::nullopt},
      {{{"E2E_AUTOSNIP", "1"}}, {}, false, std::nullopt},
      {{{"E2E", "true"}, {"E2E_AUTOSNIP", "1"}}, {}, false, std::nullopt},
      {{{"E2E", "1 "}, {"E2E_PIN", "1"}}, {}, false, std::nullopt},
      {{{"E2E", "1"}, {"E2E_AUTOSNIP", "1"}, {"E2E_PIN", "01"}, {"E2E_SCROLL", "1"}},
       {Probe::e2e_autosnip, Probe::e2e_scroll}, false, std::nullopt},
      {{{"E2E", "1"}, {"E2E_SCROLL", "1"}, {"E2E_SYNC_PUSH", "1"}, {"E2E_OPEN_SETTINGS", "1"}, {"E2E_PIN", "1"},
        {"E2E_AUTOSNIP", "1"}},
       {Probe::e2e_autosnip, Probe::e2e_pin, Probe::e2e_open_settings, Probe::e2e_sync_push, Probe::e2e_scroll},
       false, std::nullopt},
      {{{"SNIP_PROBE", "1"}}, {}, true, std::nullopt},
      {{{"SNIP_PROBE", "true"}}, {}, false, std::nullopt},
      {{{"OCR_PROBE", ""}}, {}, false, ""},
      {{{"OCR_PROBE", "0"}, {"SNIP_PROBE", "1"}, {"E2E", "0"}}, {}, true, "0"},
  };
  for (const auto& row : rows) {
    const auto env = env_of(row.env);
    EXPECT_EQ(pr::e2e_probes_to_start(env), row.e2e);
    EXPECT_EQ(pr::snip_probe_requested(env), row.snip);
    EXPECT_EQ(pr::ocr_probe_value(env), row.ocr);
  }
}

TEST(ProbeGating, ProcessEnvTreatsInvalidUtf8AsUnset) {
  test_support::EnvGuard env;
  // The byte 0xFF can't occur anywhere in valid UTF-8, so this value has no text form and must
  // read as if the variable were missing.
  env.set("TARVIO_PROBE_TEST", "\xFF");
  EXPECT_EQ(pr::process_env()("TARVIO_PROBE_TEST"), std::nullopt);
  // Set but empty must still read as a value, the same rule the OCR_PROBE row with an empty string
  // depends on.
  env.set("TARVIO_PROBE_TEST", "");
  EXPECT_EQ(pr::process_env()("TARVIO_PROBE_TEST"), "");
  env.unset("TARVIO_PROBE_TEST");
  EXPECT_EQ(pr::process_env()("TARVIO_PROBE_TEST"), std::nullopt);
}

// Spaces around a number are dropped, and signs, fractions and exponents are read, so "3e2"
// becomes 300 and "+4" becomes 4. One bad, empty, missing or extra part rejects the whole value:
// "1,2,x,4" gives the full default, not a rectangle with 1 and 2 kept.
TEST(OcrProbeRect, FourNumbersElseTheDefault) {
  const pr::OcrRect def{2, 2, 900, 40};
  struct Row {
    std::string value;
    pr::OcrRect want;
  } rows[] = {
      {"", def},
      {"10, 20 ,300,  60", {10, 20, 300, 60}},
      {"1.5,-2,3e2,+4", {1.5, -2, 300, 4}},
      {"10,20,300", def},
      {"1,2,3,4,5", def},
      {"1,2,,4", def},
      {"1,2,x,4", def},
      {"1,2,3,4,", def},
  };
  for (const auto& row : rows) EXPECT_EQ(pr::ocr_probe_rect(row.value), row.want) << row.value;
}

TEST(OcrProbeRect, DriveScriptUsesShortestNumbers) {
  const auto script = pr::ocr_drive_script({2, 2.5, 900, 40});
  // The numbers go into the script as text, so 2 must appear as "2" and not "2.000000", while 2.5
  // keeps its fraction. The whole assignment is searched for at once, which also fixes the order
  // of the four values.
  EXPECT_NE(script.find("var r0=2,r1=2.5,r2=900,r3=40;"), std::string::npos) << script;
  EXPECT_NE(script.find("getElementById('stage')"), std::string::npos);
  EXPECT_NE(script.find("[data-action=\"ocr\"]"), std::string::npos);
}

// A host with a manual clock: sleeping moves time on at once.
class FakeHost : public pr::ProbeHost {
 public:
  void dispatch(std::string_view a) override { log("dispatch:" + std::string(a)); }
  void show_settings_window() override { log("settings"); }
  void enqueue_capture_sync(std::string name, std::vector<std::uint8_t> bytes) override {
    log("sync:" + name + ":" + std::string(bytes.begin(), bytes.end()));
  }
  // Without session_after the session never starts, so a probe that waits for it runs into its own
  // time limit.
  bool snip_session_active() override { return session_after && t >= *session_after; }
  std::optional<std::int64_t> first_display_id() override { return display; }
  bool start_scroll_capture(const pr::ScrollRect& r, std::int64_t id) override {
    log(fmt::format("scroll:{},{},{},{}@{}", r.x, r.y, r.width, r.height, id));
    return scroll_starts;
  }
  void report(const nlohmann::json& e) override { log("report:" + e.dump()); }
  // The settings window is listed from the start, so a probe has to pick the overlay out by its
  // label rather than take the first window it finds.
  std::vector<std::string> window_labels() override {
    if (overlay_after && t >= *overlay_after) return {"settings", "overlay-1"};
    return {"settings"};
  }
  // Tied to ready_after and not to overlay_after, so a test can have a window that exists while
  // its page isn't ready.
  bool overlay_ready(std::string_view label) override {
    return label == "overlay-1" && ready_after && t >= *ready_after;
  }
  std::optional<bool> window_visible(std::string_view) override { return true; }
  std::optional<bool> window_focused(std::string_view) override { return std::nullopt; }
  // Twelve characters are enough to tell the two scripts apart: "(function(){" and "window.snipA"
  // are each exactly that long.
  void eval(std::string_view label, std::string_view script) override {
    log("eval:" + std::string(label) + ":" + std::string(script.substr(0, 12)));
  }
  // Only stores the function. The test decides when to run it, and can count what was posted
  // before anything happens.
  void post_to_main(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void sleep_for(std::chrono::milliseconds d) override { t += d; }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + t; }

  // Stamps each entry with the manual clock in milliseconds, so one comparison of calls checks
  // what was done, in which order and when.
  void log(std::string s) { calls.push_back(fmt::format("{}@{}", s, t.count())); }
  std::chrono::milliseconds t{0};
  std::optional<std::chrono::milliseconds> session_after, overlay_after, ready_after;
  std::optional<std::int64_t> display;
  bool scroll_starts = false;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> posted;
};

TEST(ProbeBodies, WaitThenActThroughTheHost) {
  using V = std::vector<std::string>;
  // One host for each probe, since the clock runs on from call to call and a shared host would add
  // the earlier waits to the later times.
  FakeHost a, p, s, y;
  pr::run_probe(Probe::e2e_autosnip, a);
  pr::run_probe(Probe::e2e_pin, p);
  pr::run_probe(Probe::e2e_open_settings, s);
  pr::run_probe(Probe::e2e_sync_push, y);
  EXPECT_EQ(a.calls, V{"dispatch:snip@500"});
  EXPECT_EQ(p.calls, V{"dispatch:pin@700"});
  EXPECT_EQ(s.calls, V{"settings@300"});
  EXPECT_EQ(y.calls, V{"sync:e2e-sync-probe.png:\x89PNG@1200"});
}

TEST(ProbeBodies, ScrollProbeWaitsForTheSessionAndReportsAFailedStart) {
  FakeHost never;
  // The snip goes out at 800 ms and the wait for a session adds its full 5000 ms, which gives 5800
  // for both the attempt and the report.
  pr::e2e_scroll_probe(never);
  // No session within 5 s and no display: the capture is still tried on display 1.
  EXPECT_EQ(never.calls, (std::vector<std::string>{"dispatch:snip@800", "scroll:10,10,320,320@1@5800",
                                                   "report:{\"event\":\"scroll-start-failed\"}@5800"}));
  FakeHost soon;
  soon.session_after = std::chrono::milliseconds(1000);
  soon.display = 7;
  soon.scroll_starts = true;
  pr::e2e_scroll_probe(soon);
  // The session starts at 1000 ms, 200 ms after the snip, and the capture must start at that very
  // moment. The probe's polling therefore has to land on 1000 exactly; a step that doesn't divide
  // 200 would log a later time. A start that succeeds leaves no report.
  EXPECT_EQ(soon.calls, (std::vector<std::string>{"dispatch:snip@800", "scroll:10,10,320,320@7@1000"}));
}

TEST(ProbeBodies, OcrProbeDrivesTheOverlayOnlyOnceItsPageIsReady) {
  using std::chrono::milliseconds;
  process_log::folder();
  // The window exists at 3 s; its page reports ready at 5 s: the drive waits
  // for the report, not for the window.
  FakeHost found;
  found.overlay_after = milliseconds(3000);
  found.ready_after = milliseconds(5000);
  pr::ocr_probe(found, "1,2,3,4");
  // The second script runs 20 seconds after the first, at 5000 + 20000 = 25000 ms on the manual
  // clock.
  EXPECT_EQ(found.calls, (std::vector<std::string>{"dispatch:snip@1200", "eval:overlay-1:(function(){@5000",
                                                   "eval:overlay-1:window.snipA@25000"}));
  // A window whose page never reports, and no window at all: nothing is driven.
  FakeHost never_ready, missing;
  never_ready.overlay_after = milliseconds(3000);
  for (FakeHost* host : {&never_ready, &missing}) {
    pr::ocr_probe(*host, "");
    EXPECT_EQ(host->calls, (std::vector<std::string>{"dispatch:snip@1200"}));
    // The calls alone can't show how long the probe waited, so the clock is checked too: 1200 ms
    // before the snip plus at least 15 seconds of looking for a ready overlay.
    EXPECT_GE(host->t, milliseconds(1200 + 15000));
  }
  EXPECT_NE(process_log::wait_for("OCR_PROBE: overlay window never appeared").find("OCR_PROBE: overlay window never appeared"),
            std::string::npos);
}

TEST(ProbeBodies, SnipProbePostsTheWindowStateToMain) {
  FakeHost h;
  pr::snip_probe(h);
  EXPECT_EQ(h.calls, std::vector<std::string>{"dispatch:snip@900"});
  ASSERT_EQ(h.posted.size(), 1u);
  // The snip goes out at 900 ms and the state is posted 3000 ms later, which makes 3900.
  EXPECT_EQ(h.t, std::chrono::milliseconds(3900));
  // Runs after snip_probe has returned, so the function can't depend on that call's local
  // variables; the host is still alive here.
  h.posted[0]();  // logs; must not touch anything else
}

}  // namespace
