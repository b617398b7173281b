// SPDX-License-Identifier: MIT
#include "snip/snip.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/fake/capture_fakes.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/message_box_fake.hpp"
#include "platform/fake/pointer_fake.hpp"
#include "core/config.hpp"
#include "core/frozen_pictures.hpp"
#include "core/image_data.hpp"
#include "snip/snip_commands.hpp"
#include "snip/snip_save_session.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"
#include "test_support/env_guard.hpp"

namespace tarvio::snip {
namespace {

namespace fake = platform::fake;
using namespace std::chrono_literals;

// One application for the whole binary: deadline threads of one test may
// still post to the main loop while the next runs, and they must find it.
fake::FakeApp& shared_app() {
  static fake::FakeApp* app = [] {
    auto* built = new fake::FakeApp();
    built->states().manage(std::make_shared<core::state::AppState>());
    built->states().manage(std::make_shared<SnipStateHolder>());
    built->states().manage(std::make_shared<core::upload_queue::SyncStateHolder>());
    return built;
  }();
  return *app;
}

SnipController& controller() { return *shared_app().states().state<SnipStateHolder>().controller; }

void set_settings(const std::function<void(core::config::Settings&)>& edit) {
  auto& s = shared_app().states().state<core::state::AppState>();
  std::lock_guard lock(s.settings_mutex);
  edit(s.settings);
}

class SnipSession : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::clear_message_boxes();
    fake::desktop().monitors = {{"DISPLAY1", 0, 0, 64, 48, 96}, {"DISPLAY2", 64, 0, 32, 48, 144}};
    fake::fill_screen(0, 0, 96, 48, 10, 20, 30);
    Timings t;
    t.reveal_timeout = 50ms;
    t.stale_after = 200ms;
    t.answer_limit = 800ms;
    t.frozen_wait = 2000ms;
    t.blur_delay = 5ms;
    set_timings(t);
    {
      std::lock_guard lock(controller().state->mutex);
      controller().state->value = snip::SnipState{};
    }
    set_settings([](core::config::Settings& s) { s = core::config::default_settings(); });
  }
  void TearDown() override {
    finish_snip_session(controller(), shared_app(), FinishCancel{});
    // Each case is a process of its own: a capture still under way would
    // outlive the statics it reaches as the process ends.
    EXPECT_TRUE(loop.drain_until([] { return shared_app().owned_threads().running() == 0; }));
    loop.drain();
  }

  snip::SnipState snapshot() {
    std::lock_guard lock(controller().state->mutex);
    return controller().state->value;
  }

  // Starts a session and waits until the overlays exist and the capture landed.
  void start_and_land() {
    start_snip_session(controller(), shared_app());
    ASSERT_TRUE(loop.drain_until([&] {
      auto s = snapshot();
      return s.frozen_ready && s.overlay_labels.size() == 2;
    }));
  }

  fake::FakeMainLoop loop;
};

TEST(SnipTimings, MillisecondValuesArePlainUnsignedDecimals) {
  EXPECT_EQ(parse_millis("1500"), 1500u);
  EXPECT_EQ(parse_millis("+1500"), 1500u);
  EXPECT_EQ(parse_millis("0"), 0u);
  EXPECT_EQ(parse_millis("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "++1", " 1500", "-1", "1.5", "1500 ", "18446744073709551616", "1e3"}) {
    EXPECT_FALSE(parse_millis(bad)) << bad;
  }
  EXPECT_EQ(saturating_add(Clock::now(), milliseconds::max()), Instant::max());
}

TEST(SnipGeometry, OverlayCoversItsDisplayInLogicalPixels) {
  auto g = overlay_geometry(2560, 0, 2880, 1620, 1.5, false);
  EXPECT_EQ(g.x, 1707);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  auto odd = overlay_geometry(10, 10, 0, 0, std::nan(""), false);
  EXPECT_EQ(odd.x, 10);
  EXPECT_EQ(odd.width, 1);
  auto e2e = overlay_geometry(1920, 0, 1280, 1024, 1.0, true);
  EXPECT_EQ(e2e.x, 3300);
  EXPECT_EQ(e2e.y, 40);
  EXPECT_EQ(e2e.width, 640);
  auto options = overlay_window_options(3, g, false);
  EXPECT_EQ(options.label, "overlay-3");
  EXPECT_EQ(options.url, "/overlay/index.html?displayId=3");
  EXPECT_FALSE(options.visible);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_TRUE(options.hold_input_until_ready) << "a drag made before the page runs is kept for it";
}

TEST(SnipGeometry, WindowsAreClippedToEachDisplay) {
  const std::vector<Rect> windows = {{1900, 0, 100, 50}, {0, 0, 10, 10}, {5000, 0, 10, 10}};
  auto left = clip_windows_to_display(windows, 0, 0, 1920, 1080);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], (Rect{1900, 0, 20, 50}));
  auto right = clip_windows_to_display(windows, 1920, 0, 2880, 1620);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0], (Rect{0, 0, 80, 50}));
}

TEST_F(SnipSession, StartBuildsHiddenOverlaysAndStoresOneFrozenScreenPerDisplay) {
  fake::desktop().pointer = platform::Position{70, 5};
  start_and_land();
  start_snip_session(controller(), shared_app());  // a second press is swallowed
  auto s = snapshot();
  EXPECT_EQ(s.generation, 1u);
  ASSERT_EQ(s.frozen_screens.size(), 2u);
  EXPECT_FALSE(s.frozen_screens[0].cursor);
  ASSERT_TRUE(s.frozen_screens[1].cursor);
  EXPECT_EQ(s.frozen_screens[1].cursor->x, 6);
  EXPECT_EQ(s.frozen_screens[1].physicalWidth, 32);
  for (const auto& label : s.overlay_labels) {
    auto window = shared_app().fake_window(label);
    ASSERT_TRUE(window) << label;
    EXPECT_FALSE(window->options.visible);
  }
}

// Each overlay paints the captured pixels of its display before its page has
// drawn; only the overlay under the pointer takes the keys (the first one
// when the pointer cannot be read), the others show without the focus.
TEST_F(SnipSession, OverlaysAreRevealedByTheirDeadlineAndTheOneUnderThePointerTakesTheKeys) {
  struct Case {
    std::optional<platform::Position> pointer;
    std::string focused, unfocused;
  };
  // Long enough for the capture (and its pointer read) to land first on a busy machine.
  auto t = timings();
  t.reveal_timeout = 600ms;
  set_timings(t);
  for (const auto& c : {Case{platform::Position{70, 5}, "overlay-2", "overlay-1"},
                        Case{std::nullopt, "overlay-1", "overlay-2"}}) {
    SCOPED_TRACE(c.focused);
    if (c.pointer) fake::desktop().pointer = c.pointer;
    else fake::desktop().pointer.reset();
    start_and_land();
    ASSERT_TRUE(loop.drain_until([&] {
      auto a = shared_app().fake_window("overlay-1"), b = shared_app().fake_window("overlay-2");
      return a && b && a->visible && b->visible;
    }));
    auto focused = shared_app().fake_window(c.focused)->taken_operations();
    auto unfocused = shared_app().fake_window(c.unfocused)->taken_operations();
    auto has = [](const std::vector<std::string>& ops, const std::string& op) {
      return std::find(ops.begin(), ops.end(), op) != ops.end();
    };
    EXPECT_TRUE(has(focused, "show") && has(focused, "set_focus"));
    EXPECT_TRUE(has(unfocused, "show_inactive"));
    EXPECT_FALSE(has(unfocused, "show") || has(unfocused, "set_focus"));
    ASSERT_TRUE(shared_app().fake_window("overlay-1")->backdrop);
    EXPECT_EQ(shared_app().fake_window("overlay-1")->backdrop->width(), 64u);
    EXPECT_EQ(shared_app().fake_window("overlay-1")->backdrop->pixels()[0], 0x0a141eu) << "0x00RRGGBB";
    EXPECT_EQ(shared_app().fake_window("overlay-1")->backdrop_shade, 0.5) << "dimmed as the page dims";
    finish_snip_session(controller(), shared_app(), FinishCancel{});
    loop.drain();
  }
}

// In test mode the overlays sit beside their displays and never take the
// keyboard focus from the test's own input: not built focusable, not focused
// when revealed.
TEST_F(SnipSession, TestModeOverlaysNeverTakeTheKeys) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  env.unset("E2E_OVERLAY_ON_SCREEN");
  fake::desktop().pointer = platform::Position{70, 5};
  start_and_land();
  ASSERT_TRUE(loop.drain_until([&] {
    auto a = shared_app().fake_window("overlay-1"), b = shared_app().fake_window("overlay-2");
    return a && b && a->visible && b->visible;
  }));
  for (const char* label : {"overlay-1", "overlay-2"}) {
    auto window = shared_app().fake_window(label);
    EXPECT_FALSE(window->options.focusable) << label;
    EXPECT_FALSE(window->options.focused) << label;
    const auto ops = window->taken_operations();
    EXPECT_EQ(std::find(ops.begin(), ops.end(), "set_focus"), ops.end()) << label;
    EXPECT_EQ(std::find(ops.begin(), ops.end(), "show"), ops.end()) << label;
  }
}

TEST(SnipReveal, ALaterRegistrationOutlivesAnEarlierDeadline) {
  const auto now = Clock::now();
  register_overlay_reveal("overlay-x", now, 10ms);
  register_overlay_reveal("overlay-x", now, 1000ms);
  EXPECT_FALSE(take_due_overlay_reveal("overlay-x", now + 20ms));
  EXPECT_TRUE(take_due_overlay_reveal("overlay-x", now + 1000ms));
  EXPECT_FALSE(take_overlay_reveal("overlay-x")) << "revealed once";
  register_overlay_reveal("overlay-x", now, 10ms);
  EXPECT_TRUE(take_overlay_reveal("overlay-x")) << "a ready report takes it before the deadline";
  EXPECT_FALSE(take_due_overlay_reveal("overlay-x", now + 20ms));
}

TEST(SnipReveal, TheCaptureLandingExtendsOnlyARevealStillPending) {
  const auto now = Clock::now();
  register_overlay_reveal("overlay-y", now, 10ms);
  EXPECT_TRUE(extend_overlay_reveal("overlay-y", now, 1000ms));
  EXPECT_FALSE(take_due_overlay_reveal("overlay-y", now + 20ms)) << "the later deadline holds";
  // The page reported ready before the capture landed: it is shown, and the
  // landing must not arm a second reveal (which would take the focus again).
  EXPECT_TRUE(take_overlay_reveal("overlay-y"));
  EXPECT_FALSE(extend_overlay_reveal("overlay-y", now, 1000ms));
  EXPECT_FALSE(take_due_overlay_reveal("overlay-y", now + 2000ms));
}

// A capture worker let go at its join limit may still arm reveals while the
// process ends: the deadlines it writes must outlive the exit handlers.
TEST(SnipReveal, AWorkerStillArmingRevealsAsTheProcessEndsLetsItEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> arming{false};
        std::thread([&arming] {
          for (unsigned i = 0;; ++i) {
            const auto label = fmt::format("overlay-{}", i % 16);
            register_overlay_reveal(label, Clock::now(), 10ms);
            if (i % 2 == 0) (void)take_overlay_reveal(label);
            arming = true;
          }
        }).detach();
        while (!arming) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The page of overlay-1 reported ready before the capture landed, so it is
// shown already; arming the reveals again must leave it alone (a second reveal
// would give it the keyboard focus again) and keep overlay-2 pending.
TEST_F(SnipSession, ArmingTheRevealsSkipsAnOverlayAlreadyShown) {
  auto t = timings();
  t.reveal_timeout = 10min;  // no deadline comes due while the test looks
  set_timings(t);
  start_and_land();
  ASSERT_TRUE(take_overlay_reveal("overlay-1"));
  arm_reveal(shared_app(), snapshot().overlay_labels);
  EXPECT_FALSE(take_overlay_reveal("overlay-1")) << "armed again";
  EXPECT_TRUE(take_overlay_reveal("overlay-2")) << "still pending";
}

TEST_F(SnipSession, EmptyCaptureOfTheCurrentSessionEndsItAndWakesWaiters) {
  fake::desktop().capture_unavailable = true;
  start_snip_session(controller(), shared_app());
  ASSERT_TRUE(loop.drain_until([&] { return snapshot().frozen_ready; }));
  EXPECT_FALSE(snapshot().active);
  EXPECT_FALSE(snip::wait_frozen_screen(controller(), 1, 5s)) << "answers at once, nothing captured";
}

// The capture worker is the application's: a program that ends while a
// capture is under way waits for it before its statics go.
TEST_F(SnipSession, TheCaptureUnderWayIsOneOfTheApplicationsThreads) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> capturing{false};
  fake::desktop().capture_fails_at = [&capturing, released](std::int64_t, std::int64_t) {
    capturing = true;
    released.wait();
    return false;
  };
  const auto before = shared_app().owned_threads().running();
  start_snip_session(controller(), shared_app());
  ASSERT_TRUE(loop.drain_until([&] { return capturing.load(); }));
  EXPECT_EQ(shared_app().owned_threads().running(), before + 1);
  release.set_value();
  ASSERT_TRUE(loop.drain_until([&] { return snapshot().frozen_ready; }));
  fake::desktop().capture_fails_at = nullptr;
}

// The watchdog is the application's too: it stops with the application's
// threads, so it never ticks on an application that is gone.
TEST(SnipWatchdog, StopsWithTheApplicationsThreads) {
  fake::FakeApp app;
  ASSERT_TRUE(start_snip_watchdog(app));
  EXPECT_EQ(app.owned_threads().running(), 1u);
  app.owned_threads().stop_and_join();
  EXPECT_EQ(app.owned_threads().running(), 0u) << "the stop woke it within the join limit";
}

TEST_F(SnipSession, StaleEmptyCaptureLeavesTheNewerSessionAlone) {
  {
    std::lock_guard lock(controller().state->mutex);
    auto& s = controller().state->value;
    s.active = true;
    s.generation = 5;
    s.overlay_labels = {"overlay-1"};
  }
  fake::desktop().capture_unavailable = true;
  run_capture_worker({&shared_app(), controller().state, controller().frozen_signal, 4});
  auto s = snapshot();
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.frozen_ready);
  EXPECT_EQ(s.overlay_labels.size(), 1u);
}

TEST_F(SnipSession, AStaleCaptureStoresNothing) {
  {
    std::lock_guard lock(controller().state->mutex);
    controller().state->value.generation = 3;  // the session is over
  }
  run_capture_worker({&shared_app(), controller().state, controller().frozen_signal, 3});
  EXPECT_TRUE(snapshot().frozen_screens.empty());
}

std::size_t probes_of(const std::string& label) {
  const auto ops = shared_app().fake_window(label)->taken_operations();
  return static_cast<std::size_t>(std::ranges::count(ops, std::string("probe_page")));
}

// A page that went silent is asked whether its script still runs; only a
// question left unanswered for the answer limit ends the session (or a stall
// switch that makes every sign of life count for nothing), once, and told.
TEST_F(SnipSession, WatchdogCancelsOnlyAPageThatLeavesItsQuestionUnanswered) {
  struct Case {
    bool answers;
    bool stall;
  };
  for (const auto [answers, stall] : {Case{false, false}, Case{true, true}}) {
    auto t = timings();
    t.stall = stall;
    set_timings(t);
    fake::clear_message_boxes();
    start_and_land();
    for (const char* label : {"overlay-1", "overlay-2"}) shared_app().fake_window(label)->page_answers = answers;
    const auto beat = *snapshot().heartbeat;
    EXPECT_FALSE(watchdog_tick(shared_app(), beat + 199ms));
    EXPECT_FALSE(watchdog_tick(shared_app(), beat + 200ms)) << "silent: asked, not cancelled";
    loop.drain();
    EXPECT_EQ(probes_of("overlay-1"), 1u);
    EXPECT_EQ(probes_of("overlay-2"), 1u);
    EXPECT_FALSE(watchdog_tick(shared_app(), beat + 999ms)) << "the answer may take its time";
    EXPECT_TRUE(snapshot().active);
    EXPECT_TRUE(watchdog_tick(shared_app(), beat + 1000ms));
    EXPECT_FALSE(snapshot().active);
    EXPECT_FALSE(watchdog_tick(shared_app(), beat + 10s));
    loop.drain();
    EXPECT_FALSE(shared_app().fake_window("overlay-1")) << "overlays destroyed";
    const auto told = fake::shown_message_boxes();
    ASSERT_EQ(told.size(), 1u) << "the user learns why the snip closed";
    EXPECT_EQ(told[0].message, kWatchdogMessage);
  }
}

// On a busy machine a page can be silent for longer than the stale limit
// (painting a 4K frozen screen, starved of the processor); each answer counts
// as its beat, so it is asked again and again but never closed.
TEST_F(SnipSession, WatchdogNeverClosesAPageThatAnswers) {
  start_and_land();
  auto now = *snapshot().heartbeat;
  for (int look = 0; look < 5; ++look) {
    now += 2s;
    EXPECT_FALSE(watchdog_tick(shared_app(), now));
    loop.drain();
    EXPECT_FALSE(snapshot().page_asked_at) << "the answer cleared the question";
  }
  EXPECT_TRUE(snapshot().active);
  EXPECT_EQ(probes_of("overlay-1"), 5u);
  EXPECT_TRUE(fake::shown_message_boxes().empty());
}

// A web process that ended takes its page with it: the session ends at once,
// told as the watchdog tells it. Another window's process is no concern.
TEST_F(SnipSession, AnOverlaysEndedWebProcessEndsTheSession) {
  overlay_page_gone(shared_app(), "overlay-1");
  start_and_land();
  overlay_page_gone(shared_app(), "settings");
  EXPECT_FALSE(loop.drain_until([&] { return !snapshot().active; }, 100ms));
  overlay_page_gone(shared_app(), "overlay-2");
  EXPECT_TRUE(loop.drain_until([&] { return !snapshot().active; }));
  loop.drain_until([&] { return !fake::shown_message_boxes().empty(); });
  ASSERT_EQ(fake::shown_message_boxes().size(), 1u);
  EXPECT_EQ(fake::shown_message_boxes()[0].message, kWatchdogMessage);
}

// A page beats only once it has painted; being handed its frozen screen and
// reporting ready are signs of life too, so a slow 4K load is not cancelled.
// The page that asks for its frozen screen gets the display's pixels before
// the answer, under the name the answer gives, and the session lets go of
// them; where they cannot go the answer names none and the page loads the
// PNG.
TEST_F(SnipSession, TheAskingPageGetsTheFrozenPixelsOnceUnderTheNameOfItsAnswer) {
  const auto ask = [](const std::string& label) {
    core::commands::Call call{shared_app(), "snip_get_frozen", label, {std::int64_t{2}}, true};
    auto answer = handlers::snip_get_frozen(call);
    EXPECT_TRUE(answer && answer->contains("pngDataUrl"));
    return answer ? (*answer)["pixels"] : nlohmann::ordered_json();
  };
  start_and_land();
  auto window = std::dynamic_pointer_cast<fake::FakeWindow>(shared_app().window("overlay-2"));
  ASSERT_TRUE(window);
  EXPECT_TRUE(ask("no-such-window").is_null());
  window->fail_operations.push_back("share_pixels");
  EXPECT_TRUE(ask("overlay-2").is_null());
  window->fail_operations.clear();

  const auto name = ask("overlay-2");
  ASSERT_TRUE(name.is_string());
  EXPECT_EQ(name, fmt::format("frozen-{}-2", snapshot().generation));
  EXPECT_EQ(window->shared_pixels_name, name);
  ASSERT_TRUE(window->shared_pixels);
  EXPECT_EQ(window->shared_pixels->width(), 32u);
  EXPECT_EQ(window->shared_pixels->height(), 48u);
  std::array<std::uint8_t, 4> first{};
  ASSERT_EQ(pread(window->shared_pixels->fd(), first.data(), first.size(), 0), 4);
  EXPECT_EQ(first, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_FALSE(snapshot().frozen_screens[1].pixels) << "the session let go of them";
  EXPECT_TRUE(snapshot().frozen_screens[0].pixels) << "the other display's wait for their page";
  EXPECT_TRUE(ask("overlay-2").is_null());
}

TEST_F(SnipSession, HandOverAndReadyReportCountAsHeartbeats) {
  const std::function<void()> signs[] = {
      [] { ASSERT_TRUE(wait_frozen_screen(controller(), 1, 10ms)); },
      [] { mark_overlay_ready(*controller().state, "overlay-1"); },
  };
  for (const auto& sign : signs) {
    start_and_land();
    const auto landed = *snapshot().heartbeat;
    std::this_thread::sleep_for(5ms);
    sign();
    EXPECT_GT(*snapshot().heartbeat, landed);
    EXPECT_FALSE(watchdog_tick(shared_app(), landed + 200ms));
    finish_snip_session(controller(), shared_app(), FinishCancel{});
    loop.drain();
  }
}

TEST_F(SnipSession, HeartbeatsKeepTheSessionUnlessStalled) {
  start_and_land();
  snip_renderer_heartbeat(controller());
  const auto beat = *snapshot().heartbeat;
  EXPECT_FALSE(watchdog_tick(shared_app(), beat + 100ms));

  auto stalled = timings();
  stalled.stall = true;
  set_timings(stalled);
  snip_renderer_heartbeat(controller());
  EXPECT_EQ(*snapshot().heartbeat, beat);
}

// Blur looks run on the main loop once their delay has passed on its clock.
void blur_look(fake::FakeMainLoop& loop, int looks = 1) {
  for (int i = 0; i < looks; ++i) {
    loop.advance(1ms);
    loop.drain();
  }
}

TEST_F(SnipSession, BlurCancelsUnlessSavingScrollingOrAnotherOverlayHasFocus) {
  start_and_land();
  // A deadline reveal would hand one overlay the focus; this test sets it.
  take_overlay_reveal("overlay-1");
  take_overlay_reveal("overlay-2");
  shared_app().fake_window("overlay-1")->visible = true;
  shared_app().fake_window("overlay-1")->focused = false;
  {
    std::lock_guard lock(controller().state->mutex);
    controller().state->value.saving = true;
  }
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop);
  EXPECT_TRUE(snapshot().active) << "saving";
  {
    std::lock_guard lock(controller().state->mutex);
    controller().state->value.saving = false;
    controller().state->value.scrolling = true;
  }
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop);
  EXPECT_TRUE(snapshot().active) << "scrolling";
  set_scroll_mode(*controller().state, false);
  shared_app().fake_window("overlay-2")->focused = true;
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop);
  EXPECT_TRUE(snapshot().active) << "focus moved to the other overlay";
  shared_app().fake_window("overlay-2")->focused = false;
  // Another program's keyboard grab: the toolkit heard of a focus loss, the
  // display server still gives this overlay the keys.
  shared_app().fake_window("overlay-1")->input_focus = true;
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop);
  EXPECT_FALSE(loop.drain_until([&] { return !snapshot().active; }, 100ms)) << "the overlay holds the focus";
  shared_app().fake_window("overlay-1")->input_focus = false;
  cancel_snip_on_blur(shared_app(), 1ms);
  EXPECT_TRUE(snapshot().active) << "the look waits for its delay";
  blur_look(loop);
  EXPECT_TRUE(loop.drain_until([&] { return !snapshot().active; }));
}

TEST_F(SnipSession, BlurAsTheSessionsDialogClosesIsNotTheUsersAndKeepsTheSession) {
  start_and_land();
  take_overlay_reveal("overlay-1");
  take_overlay_reveal("overlay-2");
  shared_app().fake_window("overlay-1")->visible = true;
  // A deadline reveal may have handed one overlay the focus already.
  for (const char* label : {"overlay-1", "overlay-2"}) shared_app().fake_window(label)->focused = false;
  // The save dialog closes: the window manager hands the focus to the window
  // beneath.
  ASSERT_TRUE(save::set_saving_flag(*controller().state));
  save::clear_saving_flag(*controller().state);
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop, 3);
  EXPECT_FALSE(loop.drain_until([&] { return !snapshot().active; }, 100ms)) << "lost as the dialog closed";
  // Long after the dialog, the user goes to another program.
  {
    std::lock_guard lock(controller().state->mutex);
    controller().state->value.dialog_closed_at = Clock::now() - 3s;
  }
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop);
  EXPECT_TRUE(loop.drain_until([&] { return !snapshot().active; })) << "lost long after the dialog";
}

TEST_F(SnipSession, BlurWaitsWhileAnOverlaysPopupIsOpenThenCancelsUnlessFocusCameBack) {
  start_and_land();
  take_overlay_reveal("overlay-1");
  take_overlay_reveal("overlay-2");
  auto& overlay = *shared_app().fake_window("overlay-1");
  overlay.visible = true;
  overlay.focused = false;
  overlay.popup_open = true;
  cancel_snip_on_blur(shared_app(), 1ms);
  // More looks than the hidden-overlay limit: an open list is not counted.
  blur_look(loop, 12);
  EXPECT_TRUE(snapshot().active) << "the select's list is open";
  // The list closed and gave the focus back: nothing left to look at.
  overlay.popup_open = false;
  overlay.focused = true;
  blur_look(loop);
  overlay.focused = false;
  blur_look(loop, 2);
  EXPECT_FALSE(loop.drain_until([&] { return !snapshot().active; }, 200ms)) << "the look ended with the focus back";
  // The list closed while another application took the focus.
  overlay.popup_open = true;
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop, 3);
  EXPECT_TRUE(snapshot().active);
  overlay.popup_open = false;
  blur_look(loop);
  EXPECT_TRUE(loop.drain_until([&] { return !snapshot().active; }));
}

TEST_F(SnipSession, BlurWhileEveryOverlayIsHiddenGivesUpAfterTenLooks) {
  start_and_land();
  for (const char* label : {"overlay-1", "overlay-2"}) shared_app().fake_window(label)->visible = false;
  // Deadlines would reveal them; keep this test's windows hidden.
  take_overlay_reveal("overlay-1");
  take_overlay_reveal("overlay-2");
  cancel_snip_on_blur(shared_app(), 1ms);
  blur_look(loop, 10);
  EXPECT_TRUE(snapshot().active);
  // Ten looks and it gave up: an overlay shown now is no reason to cancel.
  shared_app().fake_window("overlay-1")->visible = true;
  blur_look(loop, 3);
  EXPECT_FALSE(loop.drain_until([&] { return !snapshot().active; }, 200ms)) << "a cancel would land on the pool";
}

std::string png_url(std::uint32_t w, std::uint32_t h) {
  core::image_codec::RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  return core::image_data::png_data_url(*core::image_data::encode_png(image));
}

TEST_F(SnipSession, CopyRecordsHistoryAndLastCaptureAfterTheClipboardWrite) {
  set_settings([](core::config::Settings& s) { s.behavior.historyCount = 3; });
  for (int session = 0; session < 4; ++session) {
    start_and_land();
    finish_snip_session(controller(), shared_app(), FinishCopy{png_url(3, 2), {1, 2, 3, 2}, 2});
    loop.drain();
  }
  auto s = snapshot();
  EXPECT_EQ(s.history[1].size(), 3u);
  EXPECT_EQ(s.history[2].size(), 3u);
  EXPECT_EQ(s.last_region.count(1), 0u);
  EXPECT_EQ(s.last_region[2], (Rect{1, 2, 3, 2}));
  ASSERT_TRUE(s.last_capture);
  EXPECT_EQ(s.last_capture->displayId, 2);
  EXPECT_TRUE(fake::desktop().clipboard_png);
  EXPECT_TRUE(s.overlay_labels.empty());
  EXPECT_TRUE(s.frozen_screens.empty());
  EXPECT_FALSE(shared_app().fake_window("overlay-1"));
}

// A copy that comes as PNG bytes (a scrolling capture) ends the session like
// any copy, and the clipboard gets those very bytes, not a second encoding.
TEST_F(SnipSession, PngCopyPutsItsBytesOnTheClipboardAsTheyAre) {
  start_and_land();
  core::image_codec::RgbaImage image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 90)};
  const auto png = *core::image_data::encode_png(image);
  EXPECT_TRUE(finish_snip_session(controller(), shared_app(), FinishCopyPng{png, {4, 5, 3, 2}, 2}));
  loop.drain();
  auto s = snapshot();
  EXPECT_FALSE(s.active);
  ASSERT_TRUE(fake::desktop().clipboard_png);
  EXPECT_EQ(*fake::desktop().clipboard_png, png);
  ASSERT_TRUE(s.last_capture);
  EXPECT_EQ(s.last_region[2], (Rect{4, 5, 3, 2}));
  EXPECT_EQ(s.history[2].size(), 1u);
  EXPECT_TRUE(s.overlay_labels.empty());
  // An empty picture reaches no clipboard and is told.
  fake::desktop().clipboard_png.reset();
  start_and_land();
  EXPECT_TRUE(finish_snip_session(controller(), shared_app(), FinishCopyPng{{}, {0, 0, 1, 1}, 1}));
  loop.drain();
  EXPECT_FALSE(fake::desktop().clipboard_png);
  ASSERT_FALSE(fake::shown_message_boxes().empty());
  EXPECT_TRUE(fake::shown_message_boxes().back().message.starts_with(kCopyFailedMessage));
}

// The page loads its frozen screen from the asset scheme while the session
// runs; the history keeps the same bytes and answers them as a data URL. An
// unchanged screen snipped again costs no second copy.
TEST_F(SnipSession, FrozenPicturesAreServedDuringTheSessionAndKeptOnceInTheHistory) {
  const auto frozen_url = [&](std::int64_t display) {
    return frozen_screen_json(*wait_frozen_screen(controller(), display, 1s))["pngDataUrl"].get<std::string>();
  };
  const auto path_of = [](const std::string& url) { return url.substr(std::string("tarvio-app://localhost").size()); };
  start_and_land();
  const auto url = frozen_url(2);
  EXPECT_EQ(url, "tarvio-app://localhost/frozen/1/2");
  auto served = core::frozen_pictures::find(path_of(url));
  ASSERT_TRUE(served);
  const auto bytes = served->wait();
  ASSERT_TRUE(bytes);
  auto picture = core::image_data::decode_png_data_url(core::image_data::png_data_url(*bytes));
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->rgba[0], 10);
  finish_snip_session(controller(), shared_app(), FinishCancel{});
  EXPECT_FALSE(core::frozen_pictures::find(path_of(url))) << "a cancel records no history and shows nothing more";

  for (int snip = 0; snip < 2; ++snip) {
    start_and_land();
    const auto path = path_of(frozen_url(2));
    ASSERT_TRUE(core::frozen_pictures::find(path));
    core::frozen_pictures::find(path)->wait();
    finish_snip_session(controller(), shared_app(), FinishCopy{png_url(3, 2), {0, 0, 3, 2}, 2});
    loop.drain();
    EXPECT_FALSE(core::frozen_pictures::find(path)) << "gone with its session";
  }
  auto s = snapshot();
  ASSERT_EQ(s.history[2].size(), 2u);
  EXPECT_EQ(s.history[2][0], s.history[2][1]) << "the same screen twice is one copy";
  EXPECT_EQ(*s.history[2][0]->peek(), *bytes);
  EXPECT_EQ(load_history_image(controller(), 2, 1), core::image_data::png_data_url(*bytes));
  EXPECT_FALSE(load_history_image(controller(), 2, 2));

  fake::fill_screen(64, 0, 32, 48, 1, 2, 3);
  start_and_land();
  finish_snip_session(controller(), shared_app(), FinishCopy{png_url(3, 2), {0, 0, 3, 2}, 2});
  s = snapshot();
  ASSERT_EQ(s.history[2].size(), 3u);
  EXPECT_NE(*s.history[2][2]->wait(), *s.history[2][1]->wait()) << "a changed screen is its own entry";
}

// The frozen screen's PNG is coded after the capture lands, on a thread of
// its own. A copy made before it is done waits for nothing: the clipboard
// gets the selection at once, and the history files the PNG to come, which
// a later page's history step gets once it is coded. A screen snipped again
// unchanged is still held once when it was filed before its PNG was done.
TEST_F(SnipSession, ACopyBeforeThePngIsCodedFilesThePngToCome) {
  start_and_land();
  auto slow = core::PendingPng::pending();  // a coder still at work
  core::Png coded;
  {
    std::lock_guard lock(controller().state->mutex);
    for (auto& screen : controller().state->value.frozen_screens) {
      if (screen.displayId == 2) coded = std::exchange(screen.png, slow);
    }
  }
  ASSERT_TRUE(coded);
  EXPECT_TRUE(finish_snip_session(controller(), shared_app(), FinishCopyFrozen{{1, 1, 4, 3}, 2, std::nullopt}));
  ASSERT_TRUE(fake::desktop().clipboard_png) << "the copy waited for no PNG";
  auto s = snapshot();
  EXPECT_FALSE(s.active);
  ASSERT_EQ(s.history[2].size(), 1u);
  EXPECT_EQ(s.history[2][0], slow);

  auto history_step = std::async(std::launch::async, [] { return load_history_image(controller(), 2, 0); });
  EXPECT_EQ(history_step.wait_for(50ms), std::future_status::timeout) << "the history waits for the coder";
  const auto bytes = coded->wait();
  slow->fulfil(bytes);
  EXPECT_EQ(history_step.get(), core::image_data::png_data_url(*bytes));

  start_and_land();  // the same screen again, its PNG done before the copy
  const auto again = core::frozen_pictures::find(fmt::format("/frozen/{}/2", snapshot().generation));
  ASSERT_TRUE(again);
  again->wait();
  finish_snip_session(controller(), shared_app(), FinishCopyFrozen{{1, 1, 4, 3}, 2, std::nullopt});
  s = snapshot();
  ASSERT_EQ(s.history[2].size(), 2u);
  EXPECT_EQ(s.history[2][1], s.history[2][0]) << "held once, though filed while its PNG was coded";
  loop.drain();
}

TEST_F(SnipSession, UndecodableCopyKeepsClipboardAndLastCapture) {
  set_settings([](core::config::Settings& s) { s.behavior.historyCount = 0; });
  start_and_land();
  finish_snip_session(controller(), shared_app(), FinishCopy{"data:image/jpeg;base64,AAAA", {0, 0, 5, 5}, 1});
  auto s = snapshot();
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.last_region[1], (Rect{0, 0, 5, 5}));
  EXPECT_TRUE(s.history.empty()) << "historyCount 0";
  EXPECT_FALSE(s.last_capture);
  EXPECT_FALSE(fake::desktop().clipboard_png);
  loop.drain();
  ASSERT_EQ(fake::shown_message_boxes().size(), 1u);
  EXPECT_TRUE(fake::shown_message_boxes()[0].message.starts_with(kCopyFailedMessage));
}

// A second Ctrl+C, or Enter then Ctrl+C, finds the session its first copy
// ended: nothing happens, and above all no failure is told.
TEST_F(SnipSession, FinishAfterTheSessionEndedDoesNothing) {
  start_and_land();
  finish_snip_session(controller(), shared_app(), FinishCopyFrozen{{0, 0, 5, 5}, 1, std::nullopt});
  loop.drain();
  fake::desktop().clipboard_png.reset();
  const FinishAction late[] = {FinishCopyFrozen{{0, 0, 5, 5}, 1, std::nullopt},
                               FinishCopy{png_url(5, 5), {0, 0, 5, 5}, 1}, FinishCancel{}};
  for (const auto& action : late) EXPECT_FALSE(finish_snip_session(controller(), shared_app(), action));
  loop.drain();
  EXPECT_FALSE(fake::desktop().clipboard_png);
  EXPECT_TRUE(fake::shown_message_boxes().empty());
}

// A screen whose every pixel names its place, so a cut from the wrong spot
// shows.
void fill_ramp() {
  auto& d = fake::desktop();
  for (std::uint32_t y = 0; y < d.screen_height; ++y)
    for (std::uint32_t x = 0; x < d.screen_width; ++x) {
      std::uint8_t* p = &d.screen_rgba[(std::size_t{y} * d.screen_width + x) * 4];
      p[0] = std::uint8_t(x * 2), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t(x + y), p[3] = 255;
    }
}

std::array<std::uint8_t, 4> ramp_at(std::int64_t x, std::int64_t y) {
  return {std::uint8_t(x * 2), std::uint8_t(y * 3), std::uint8_t(x + y), 255};
}

std::array<std::uint8_t, 4> pixel_of(const core::image_codec::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A copy cut from the frozen display gives what the page would have sent:
// the display's own pixels under the selection, the patch laid over them.
TEST_F(SnipSession, FrozenCopyPutsTheSelectedPixelsAndThePatchOnTheClipboard) {
  fill_ramp();
  core::image_codec::RgbaImage dot{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0)};
  for (std::size_t i = 0; i < dot.rgba.size(); i += 4) dot.rgba[i] = 250, dot.rgba[i + 3] = 255;
  const std::string dot_url = core::image_data::png_data_url(*core::image_data::encode_png(dot));
  for (const bool with_patch : {false, true}) {
    start_and_land();
    std::optional<CopyPatch> patch;
    if (with_patch) patch = CopyPatch{2, 1, dot_url};
    // Display 2 starts at x = 64 of the virtual screen.
    finish_snip_session(controller(), shared_app(), FinishCopyFrozen{{5, 7, 10, 4}, 2, patch});
    auto s = snapshot();
    EXPECT_FALSE(s.active);
    ASSERT_TRUE(s.last_capture);
    EXPECT_EQ(s.last_capture->rect, (Rect{5, 7, 10, 4}));
    ASSERT_TRUE(fake::desktop().clipboard_png);
    const auto& png = *fake::desktop().clipboard_png;
    auto image = core::image_codec::decode_png(png.data(), png.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 10u);
    ASSERT_EQ(image->height, 4u);
    EXPECT_EQ(png[25], 6) << "the clipboard gets RGBA";
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 10; ++x) {
        const bool patched = with_patch && x >= 2 && x < 5 && y >= 1 && y < 3;
        const std::array<std::uint8_t, 4> want = patched ? std::array<std::uint8_t, 4>{250, 0, 0, 255}
                                                         : ramp_at(64 + 5 + x, 7 + y);
        ASSERT_EQ(pixel_of(*image, x, y), want) << x << "," << y << (with_patch ? " patched" : "");
      }
    loop.drain();
  }
}

// A cut the frozen picture cannot give ends the session like an undecodable
// copy: the region is kept, the clipboard is left alone.
TEST_F(SnipSession, FrozenCopyOutsideThePictureLeavesTheClipboard) {
  core::image_codec::RgbaImage dot{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 255)};
  const std::string dot_url = core::image_data::png_data_url(*core::image_data::encode_png(dot));
  struct Case {
    const char* name;
    FinishCopyFrozen copy;
  };
  const Case cases[] = {
      {"past the right edge", {{30, 0, 5, 5}, 2, std::nullopt}},
      {"negative corner", {{-1, 0, 5, 5}, 1, std::nullopt}},
      {"huge size", {{1, 1, std::numeric_limits<std::int64_t>::max(), 5}, 1, std::nullopt}},
      {"unknown display", {{0, 0, 5, 5}, 9, std::nullopt}},
      {"patch past the selection", {{0, 0, 4, 4}, 1, CopyPatch{2, 0, dot_url}}},
      {"patch not a PNG", {{0, 0, 4, 4}, 1, CopyPatch{0, 0, "data:image/jpeg;base64,AAAA"}}},
  };
  for (const Case& c : cases) {
    fake::desktop().clipboard_png.reset();
    start_and_land();
    finish_snip_session(controller(), shared_app(), c.copy);
    auto s = snapshot();
    EXPECT_FALSE(s.active) << c.name;
    EXPECT_EQ(s.last_region[c.copy.displayId], c.copy.rect) << c.name;
    EXPECT_FALSE(s.last_capture) << c.name;
    EXPECT_FALSE(fake::desktop().clipboard_png) << c.name;
    loop.drain();
  }
  EXPECT_EQ(fake::shown_message_boxes().size(), std::size(cases)) << "each failed copy is told";
}

TEST_F(SnipSession, FrozenCopyCommandRefusesAMalformedPatchAndKeepsTheSession) {
  start_and_land();
  const nlohmann::json rect = {{"x", 0}, {"y", 0}, {"width", 4}, {"height", 4}};
  for (const nlohmann::json& patch : {nlohmann::json{{"x", 0}, {"y", 0}},
                                      nlohmann::json{{"x", 0.5}, {"y", 0}, {"pngDataUrl", "data:"}},
                                      nlohmann::json{{"x", 0}, {"y", 0}, {"pngDataUrl", 7}}}) {
    core::commands::Call call{shared_app(), "snip_finish_copy_frozen", "overlay-1", {rect, std::int64_t{1}, patch}};
    call.setup_done = true;
    auto answer = handlers::snip_finish_copy_frozen(call);
    ASSERT_FALSE(answer) << patch.dump();
    EXPECT_TRUE(answer.error().starts_with("invalid args `patch` for command `snip_finish_copy_frozen`: "))
        << answer.error();
    EXPECT_TRUE(snapshot().active);
  }
  core::commands::Call plain{shared_app(), "snip_finish_copy_frozen", "overlay-1", {rect, std::int64_t{1}, {}}};
  plain.setup_done = true;
  auto answer = handlers::snip_finish_copy_frozen(plain);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(snapshot().active);
  EXPECT_TRUE(fake::desktop().clipboard_png);
}

TEST_F(SnipSession, FinishWithoutSessionDoesNothing) {
  finish_snip_session(controller(), shared_app(), FinishCopy{png_url(1, 1), {0, 0, 1, 1}, 1});
  auto s = snapshot();
  EXPECT_TRUE(s.last_region.empty());
  EXPECT_FALSE(s.last_capture);
}

TEST_F(SnipSession, FrozenWaitEndsWhenTheCaptureLands) {
  start_snip_session(controller(), shared_app());
  std::optional<snip::FrozenScreen> got;
  std::thread waiter([&] { got = snip::wait_frozen_screen(controller(), 2, 5s); });
  ASSERT_TRUE(loop.drain_until([&] { return snapshot().frozen_ready; }));
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->displayId, 2);
  EXPECT_FALSE(snip::wait_frozen_screen(controller(), 9, 5s)) << "unknown display: at once";
}

TEST_F(SnipSession, FrozenWaitTimesOutWithNothing) {
  {
    std::lock_guard lock(controller().state->mutex);
    controller().state->value.frozen_ready = false;
  }
  const auto started = Clock::now();
  EXPECT_FALSE(snip::wait_frozen_screen(controller(), 1, 30ms));
  EXPECT_GE(Clock::now() - started, 30ms);
}

TEST(SnipFrozenJson, MembersComeInTheirFixedOrder) {
  snip::FrozenScreen f;
  f.displayId = 2;
  f.x = 1920;
  f.width = 100;
  f.height = 50;
  f.physicalWidth = 150;
  f.physicalHeight = 75;
  f.scaleFactor = 1.5;
  f.session = 7;
  f.language = "en";
  f.windowRects = {{1, 2, 3, 4}};
  f.cursor = snip::Point{5, 6};
  f.frameShotFrame = "macbook";
  EXPECT_EQ(snip::frozen_screen_json(f).dump(),
            R"({"displayId":2,"bounds":{"x":1920,"y":0,"width":100,"height":50},"scaleFactor":1.5,)"
            R"("physical":{"width":150,"height":75},"pngDataUrl":"tarvio-app://localhost/frozen/7/2","language":"en",)"
            R"("windowRects":[{"x":1,"y":2,"width":3,"height":4}],"lastRegion":null,"historyCount":0,)"
            R"("cursor":{"x":5,"y":6},"ocrEnabled":true,"frameShot":false,"frameShotFrame":"macbook"})");
}

TEST(SnipCursor, DeltasRoundHalfAwayFromZero) {
  EXPECT_EQ(snip::round_delta(2.5), 3);
  EXPECT_EQ(snip::round_delta(-2.5), -3);
  EXPECT_EQ(snip::round_delta(0.49), 0);
  EXPECT_EQ(snip::round_delta(-0.49), 0);
  EXPECT_EQ(snip::round_delta(std::nan("")), 0);
  EXPECT_EQ(snip::round_delta(1e300), INT64_MAX);
}

// The page's deltas are any numbers: the cursor goes as far as the
// coordinate range allows, never overflowing or wrapping round.
TEST(SnipCursor, MovesClampAtTheEdgesOfTheCoordinateRange) {
  struct Case {
    double dx, dy;
    int x, y;
  };
  constexpr int kMax = std::numeric_limits<std::int32_t>::max(), kMin = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {2.5, -2.5, 103, 197},
      {0.49, -0.49, 100, 200},
      {1e300, -1e300, kMax, kMin},
      {-1e300, 1e300, kMin, kMax},
      {3e9, -3e9, kMax, kMin},
      {9.3e18, -9.3e18, kMax, kMin},
      {std::nan(""), 1.0, 100, 201},
  };
  for (const Case& c : cases) {
    shared_app().cursor = {100, 200};
    core::commands::Call call{shared_app(), "snip_move_cursor", "overlay-1", {c.dx, c.dy}};
    ASSERT_TRUE(handlers::snip_move_cursor(call));
    auto warped = platform::fake::last_pointer_warp();
    ASSERT_TRUE(warped) << c.dx;
    EXPECT_EQ(warped->x, c.x) << c.dx;
    EXPECT_EQ(warped->y, c.y) << c.dy;
  }
}

}  // namespace
}  // namespace tarvio::snip
