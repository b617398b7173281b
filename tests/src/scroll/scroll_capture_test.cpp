// SPDX-License-Identifier: MIT
// The scrolling capture without a screen: the session's status, the engine
// on the end-to-end frames and on frames that never move, the start's
// refusals and failure paths, the result commands, and the windows'
// geometry.
#include <gtest/gtest.h>

#include <atomic>

#include <thread>

#include "core/image_data.hpp"
#include "scroll/scroll_commands.hpp"
#include "scroll/scroll_engine.hpp"
#include "scroll/scroll_session.hpp"
#include "scroll/scroll_start.hpp"
#include "scroll/scroll_windows.hpp"
#include "platform/fake/fake_app.hpp"
#include "scroll_frames.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/wait.hpp"

namespace tarvio::scroll {
namespace {

// The delivered picture's pixels: the session holds it coded as PNG.
core::image_codec::RgbaImage done_pixels(core::ScrollSession& session) {
  // The engine thread writes the image under the same mutex. A session without an image, or bytes
  // that do not decode, give an empty picture, so a comparison in the caller fails instead of
  // crashing.
  std::lock_guard lock(session.mutex);
  if (!session.done_image) return {};
  const auto& png = session.done_image->png;
  auto pixels = core::image_codec::decode_png(png.data(), png.size());
  return pixels ? std::move(*pixels) : core::image_codec::RgbaImage{};
}


using json = nlohmann::ordered_json;

// A snip session kept in plain members: tests set the answers beforehand and read afterwards what
// the scroll code asked for. Copy, cancel and a successful save all go through end, which also
// ends the scroll session.
class FakeSnip final : public SnipPort {
 public:
  bool session_active() override { return active; }
  std::shared_ptr<core::ScrollSession> scroll_session() override { return session; }
  void set_scroll_mode(bool on) override { scroll_mode = on; }
  std::vector<std::string> overlay_labels() override { return labels; }
  bool finish_copy(FinishCopyRequest copy) override {
    // An ended session refuses the copy and records nothing, so a filled copied proves that the
    // copy was accepted.
    if (!active) return false;
    copied = std::move(copy);
    end();
    return true;
  }
  // Each call is counted, also when the session has already ended; end then does nothing more.
  void finish_cancel() override {
    ++cancels;
    end();
  }
  core::saving::SaveImageResult save_image(const core::saving::SaveImageRequest& request) override {
    saved_request = request;
    // Only a save that succeeded ends the session. The default answer is not saved and has no
    // message, which the commands treat as a cancelled dialog, and the image must survive that.
    if (save_answer.saved) end();
    return save_answer;
  }
  void heartbeat() override { ++heartbeats; }
  std::optional<core::image_codec::RgbaImage> frozen_region(const platform::Rect&) override { return frozen; }

  void end() {
    // Ending twice must not touch the scroll session again, so the first call clears the flag
    // before it passes the end on.
    if (!active) return;
    active = false;
    core::end_scroll_session_for_snip(*session);
  }

  std::shared_ptr<core::ScrollSession> session = std::make_shared<core::ScrollSession>();
  std::vector<std::string> labels;
  std::optional<core::image_codec::RgbaImage> frozen;
  bool active = true;
  bool scroll_mode = false;
  int cancels = 0;
  int heartbeats = 0;
  std::optional<FinishCopyRequest> copied;
  std::optional<core::saving::SaveImageRequest> saved_request;
  core::saving::SaveImageResult save_answer;
};

RgbaFrame flat_frame(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  RgbaFrame frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Alpha is 255 and the other bytes follow their position, cut to 8 bits. The row term matters: a
  // row of 64 pixels is 256 bytes, and 256 × 7 wraps to 0, so without it all rows would be alike.
  // With seed 3, row 0 starts with 3 and row 1 with 16.
  for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 7 + seed + i / (width * 4) * 13);
  return frame;
}

// A screen that shows the queued frames one per capture and then keeps
// showing the last one, as a page does once it stops moving.
class ScriptedScreen {
 public:
  void show(std::vector<RgbaFrame> frames) {
    // Tests queue more frames while the engine thread is capturing, so both sides take the lock.
    // New frames go behind those still waiting.
    std::lock_guard lock(mutex_);
    for (auto& f : frames) queue_.push_back(std::move(f));
  }
  RgbaFrame capture() {
    std::lock_guard lock(mutex_);
    if (queue_.size() > 1) {
      last_ = std::move(queue_.front());
      queue_.erase(queue_.begin());
      return last_;
    }
    // The final frame moves into last_ and stays there, so later captures repeat it until show
    // adds another. Before the first show a capture returns an empty frame.
    if (queue_.size() == 1) last_ = std::move(queue_.front()), queue_.clear();
    return last_;
  }

 private:
  std::mutex mutex_;
  std::vector<RgbaFrame> queue_;
  RgbaFrame last_;
};

// Wires the scroll services to a fake snip and to members that a test can change at any time. The
// callbacks hold a plain pointer to the rig, so an engine thread has to be joined before the rig
// goes out of scope.
struct Rig {
  Rig() {
    services->snip = snip;
    services->machine.list_monitors = [this] { return monitors; };
    // The task is dropped, not run: a start builds no windows here, and only the number of posts
    // and the answer matter.
    services->machine.post_to_main = [this](platform::Task) {
      ++posts;
      return post_ok;
    };
    // No thread is started either. Tests that need the engine call scroll_engine_loop themselves,
    // which lets them choose its thread and timings.
    services->machine.spawn_engine = [this](platform::Task) -> platform::Result<void> {
      ++spawns;
      if (!spawn_ok) return platform::fail(platform::ErrorCode::Failed, "Resource temporarily unavailable");
      return {};
    };
    services->machine.capture_region = [this](const platform::Rect&, RgbaFrame& frame) {
      // An empty still_frame plays a screen that cannot be captured.
      if (!still_frame) return false;
      frame = *still_frame;
      return true;
    };
  }
  std::shared_ptr<FakeSnip> snip = std::make_shared<FakeSnip>();
  std::shared_ptr<ScrollServices> services = std::make_shared<ScrollServices>();
  // The one display begins at x = 1920 and has id 7, so a rectangle relative to the display
  // differs from one relative to the whole screen.
  std::vector<core::capture::MonitorInfo> monitors{{1920, 0, 1920, 1080, 7, 1.0}};
  std::optional<RgbaFrame> still_frame = flat_frame(64, 48, 3);
  bool post_ok = true;
  bool spawn_ok = true;
  int posts = 0;
  int spawns = 0;
  platform::fake::FakeApp app;

  ScrollStatus status() { return scroll_status_snapshot(*snip->session); }
  // Frames from now on come from a screen the test scripts.
  std::shared_ptr<ScriptedScreen> scripted_screen() {
    // The callback shares ownership of the screen, so it stays valid for the engine even if the
    // test lets go of it.
    auto screen = std::make_shared<ScriptedScreen>();
    services->machine.capture_region = [screen](const platform::Rect&, RgbaFrame& frame) {
      frame = screen->capture();
      return true;
    };
    return screen;
  }
  bool start(platform::Rect rect = {-20, 5, 300, 200}, std::int64_t display = 7) {
    return start_scroll_capture(app, services, rect, display);
  }
};

TEST(ScrollStatus, JsonKeepsThePagesMemberOrderAndNulls) {
  core::ScrollSession session;
  // Members without a value are written as null and not left out, and their order is fixed, so the
  // whole text can be compared.
  EXPECT_EQ(scroll_status_json(scroll_status_snapshot(session)).dump(),
            R"({"phase":"idle","frames":0,"width":0,"height":0,"ready":false,"lastStep":null,"reason":null,"error":null})");
  ScrollStatus busy{core::ScrollPhase::Capturing, 4, 800, 1210, true,
                    ScrollStep{ScrollStepKind::Progress, 130, 4, 1210}, std::nullopt, std::nullopt};
  EXPECT_EQ(scroll_status_json(busy).dump(),
            R"({"phase":"capturing","frames":4,"width":800,"height":1210,"ready":true,"lastStep":{"kind":"progress","dy":130,"frames":4,"height":1210},"reason":null,"error":null})");
  ScrollStatus failed;
  failed.phase = core::ScrollPhase::Done;
  failed.reason = core::ScrollEndReason::MaxLength;
  // The two spellings differ on purpose of the format: the step's kind is written max_length with
  // an underscore, the end's reason max-length with a hyphen.
  failed.last_step = ScrollStep{ScrollStepKind::MaxLength, 0, 9, 20000};
  failed.error = "encode-failed";
  EXPECT_EQ(scroll_status_json(failed).dump(),
            R"({"phase":"done","frames":0,"width":0,"height":0,"ready":false,"lastStep":{"kind":"max_length","dy":0,"frames":9,"height":20000},"reason":"max-length","error":"encode-failed"})");
}

TEST(ScrollEngine, EndToEndFramesStitchTheWholePictureAndCopyIt) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  // The synthetic picture is chosen by the last argument of begin_scroll_capture, not by this
  // variable: the engine follows what the session was started with.
  env.unset("E2E_SCROLL");
  Rig rig;
  // This flag is shared by the whole process and keeps its value from one test to the next, so
  // every engine test sets it before the engine starts.
  overlays_hidden() = true;
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{10, 10, 320, 320}, 7, {10, 10, 320, 320}, true}));
  // Runs on the test's own thread and returns when the page's end is reached. The first frame
  // gives 320 rows and the other 22 add the remaining 1280.
  scroll_engine_loop(rig.services);
  const auto status = rig.status();
  EXPECT_EQ(scroll_status_json(status).dump(),
            R"({"phase":"done","frames":23,"width":320,"height":1600,"ready":false,"lastStep":null,"reason":"bottom","error":null})");
  ASSERT_TRUE(scroll_copy_result(*rig.services));
  ASSERT_TRUE(rig.snip->copied);
  const auto& png = rig.snip->copied->png;
  auto image = core::image_codec::decode_png(png.data(), png.size());
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 320u);
  ASSERT_EQ(image->height, 1600u);
  // Row 319 ends the first frame and 1599 ends the picture; 777 lies in the stitched middle, where
  // a wrong shift would show.
  for (std::uint32_t y : {0u, 319u, 777u, 1599u}) {
    for (std::uint32_t x : {0u, 200u, 319u}) {
      const auto want = SyntheticSource::pixel(x, y);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), image->rgba.begin() + (std::size_t{y} * 320 + x) * 4)) << x << "," << y;
    }
  }
  EXPECT_EQ(rig.snip->copied->rect, (platform::Rect{10, 10, 320, 320}));
  // The session ended with the copy; a second copy has nothing to take.
  EXPECT_FALSE(scroll_copy_result(*rig.services));
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Idle);
  // Ending the session resets the phase but leaves the last height in place, so a height alone
  // does not mean that there is a picture.
  EXPECT_EQ(rig.status().height, 1600u);
}

TEST(ScrollEngine, StillContentWaitsUntilStoppedThenDeliversTheFirstFrame) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  overlays_hidden() = true;
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 64, 48}, 7, {0, 0, 64, 48}, false}));
  std::thread engine([services = rig.services] { scroll_engine_loop(services); });
  // Once this step is reported, the engine holds its first frame and has compared it with a later
  // one, so the stop below meets a capture that is really waiting.
  ASSERT_TRUE(test_support::wait_until([&] {
    auto s = rig.status();
    return s.last_step && s.last_step->kind == ScrollStepKind::NoProgress;
  }));
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Capturing);
  // The stop races the engine: exactly one of them delivers.
  scroll_finish(*rig.services, "stop");
  engine.join();
  const auto status = rig.status();
  EXPECT_EQ(status.phase, core::ScrollPhase::Done);
  EXPECT_EQ(status.height, 48u);
  // Repeated captures of the same picture are not counted as frames.
  EXPECT_EQ(status.frames, 1u);
  EXPECT_FALSE(status.last_step);
  // The first stop already delivered. A second one finds no running capture and must not change
  // the result.
  EXPECT_EQ(scroll_finish(*rig.services, "stop").dump(), R"({"handled":false})");
}

// A 320-row view of a text page scrolled 60 rows twice, then past a whole
// frame; the engine runs until the HUD is told that nothing matches.
std::thread capture_until_nothing_matches(Rig& rig, ScriptedScreen& screen, const RgbaFrame& page) {
  // The views end at rows 320, 380 and 440. The last one begins at row 1000, 560 rows below the
  // stitched end, so it shares no row with the image.
  screen.show({test_frames::window_of(page, 0, 320), test_frames::window_of(page, 60, 320),
               test_frames::window_of(page, 120, 320), test_frames::window_of(page, 1000, 320)});
  overlays_hidden() = true;
  EXPECT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 320, 320}, 7, {0, 0, 320, 320}, false}));
  std::thread engine([services = rig.services] { scroll_engine_loop(services); });
  EXPECT_TRUE(test_support::wait_until([&] {
    auto s = rig.status();
    return s.last_step && s.last_step->kind == ScrollStepKind::ScrollFailed;
  }));
  // The engine is still running. The caller has to end the capture and join the thread, because
  // destroying a joinable std::thread terminates the program.
  return engine;
}

// Scrolled past a whole frame: nothing matches, nothing is appended, and once
// the screen stands still the HUD is told (step "scroll_failed") while the
// capture goes on; scrolling back to where the image ends picks it up again,
// and the page's end is delivered without a guessed row.
TEST(ScrollEngine, NoMatchAppendsNothingTellsTheHudAndResumesWhenTheViewComesBack) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  auto screen = rig.scripted_screen();
  const RgbaFrame page = test_frames::text_page(320, 80);
  std::thread engine = capture_until_nothing_matches(rig, *screen, page);
  EXPECT_EQ(scroll_status_json(rig.status())["phase"], "capturing");
  // The first view's 320 rows plus the 60 of the second. The third view matched too, but its rows
  // are not in the reported height yet; a stop at this point delivers 440.
  EXPECT_EQ(rig.status().height, 380u);
  // This view covers rows 180 to 499 and overlaps the stitched 440 rows by 260. That is enough to
  // match again and to add the last 60.
  screen->show({test_frames::window_of(page, 180, 320)});
  engine.join();  // ends by itself at the page's end
  const auto status = rig.status();
  EXPECT_EQ(status.phase, core::ScrollPhase::Done);
  EXPECT_EQ(status.reason, core::ScrollEndReason::Bottom);
  ASSERT_TRUE(rig.snip->session->done_image);
  EXPECT_EQ(rig.snip->session->done_image->height, 500u);
  const auto result = done_pixels(*rig.snip->session);
  EXPECT_EQ(result.height, 500u);
  // The result is compared with the top of the page: a skipped, doubled or guessed row would shift
  // everything after it.
  EXPECT_TRUE(std::equal(result.rgba.begin(), result.rgba.end(), page.rgba.begin()));
}

// A stop while nothing matches keeps what is stitched and says that the page
// went on past it ("scroll-failed"), where a stop elsewhere says "bottom".
TEST(ScrollEngine, AStopWhileNothingMatchesSaysThePageWentOn) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  auto screen = rig.scripted_screen();
  std::thread engine = capture_until_nothing_matches(rig, *screen, test_frames::text_page(320, 80));
  // The stop comes while the last view is unmatched, so the far view at row 1000 must leave no
  // trace in the height.
  scroll_finish(*rig.services, "stop");
  engine.join();
  const auto status = scroll_status_json(rig.status());
  EXPECT_EQ(status["phase"], "done");
  EXPECT_EQ(status["reason"], "scroll-failed");
  EXPECT_EQ(status["height"], 440u);  // the page down to the last view that matched
  EXPECT_TRUE(status["lastStep"].is_null());
}

// Without a compositing manager the screen keeps what the overlays showed
// until the window below repaints: the first frame is taken from the
// repainted screen, never from the overlays' leftover.
TEST(ScrollEngine, FirstFrameWaitsUntilNothingOfTheOverlaysShows) {
  test_support::EnvGuard env;
  // The other engine tests run with E2E set. Here it is off, so the wait for the repainted screen
  // takes part.
  env.unset("E2E");
  Rig rig;
  auto screen = rig.scripted_screen();
  const RgbaFrame real = flat_frame(64, 48, 3);
  RgbaFrame leftover = real;
  test_frames::fill_rect(leftover, 0, 0, 64, 1, 40, 120, 220);  // the selection's outline
  // The page animates meanwhile: the screen changes, the outline stays.
  auto animated = [&](std::uint8_t turn) {
    RgbaFrame frame = leftover;
    test_frames::fill_rect(frame, 30, 20, 4, 4, turn, 0, 0);
    return frame;
  };
  screen->show({leftover, animated(1), animated(2), real});
  // The frozen picture shows the region without overlays, and the leftover set below shows it with
  // them. The two differ only in the outline's row, which tells overlay pixels from those that the
  // page animates.
  rig.snip->frozen = real;
  overlay_leftover().set(leftover);
  overlays_hidden() = true;
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 64, 48}, 7, {0, 0, 64, 48}, false}));
  std::thread engine([services = rig.services] {
    scroll_engine_loop(services, EngineTimings{.overlay_poll = std::chrono::milliseconds(1)});
  });
  // Ready means that the first frame has been taken. Stopping earlier could end the capture before
  // there is anything to check.
  ASSERT_TRUE(test_support::wait_until([&] { return rig.status().ready; }));
  scroll_finish(*rig.services, "stop");
  engine.join();
  ASSERT_TRUE(rig.snip->session->done_image);
  // One leftover row in the first frame would make this comparison fail, since no later frame
  // replaces the rows already stitched.
  EXPECT_TRUE(done_pixels(*rig.snip->session).rgba == real.rgba);
}

// On a loaded machine the shade's page may not load for a long while: the
// engine takes no frame while the overlays may still be on the screen, past
// its usual wait it has them hidden itself, and the first frame follows.
TEST(ScrollEngine, NoFrameIsTakenBeforeTheOverlaysAreHidden) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  // Both counters are written on the engine thread and read here. The callbacks refer to these
  // locals, so the join below has to come before the end of the test.
  std::atomic<int> frames_before_hide{0}, hides{0};
  rig.services->machine.capture_region = [&](const platform::Rect&, RgbaFrame& frame) {
    if (!overlays_hidden()) ++frames_before_hide;
    frame = flat_frame(64, 48, 3);
    return true;
  };
  // Called by the engine once its 30 ms wait is over. It has to set the flag, because the engine
  // takes no frame until the flag says that the overlays are gone.
  rig.services->machine.hide_overlays = [&](std::vector<std::string> labels, const platform::Rect& capture) {
    ++hides;
    EXPECT_EQ(labels, rig.snip->labels);
    EXPECT_EQ(capture, (platform::Rect{0, 0, 64, 48}));
    overlays_hidden() = true;
  };
  rig.snip->labels = {"overlay-7"};
  // Nothing in this test hides the overlays by itself, so the engine's own request is the only way
  // forward.
  overlays_hidden() = false;
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 64, 48}, 7, {0, 0, 64, 48}, false}));
  std::thread engine([services = rig.services] {
    scroll_engine_loop(services, EngineTimings{.overlay_wait = std::chrono::milliseconds(30),
                                               .overlay_poll = std::chrono::milliseconds(1)});
  });
  ASSERT_TRUE(test_support::wait_until([&] { return rig.status().ready; }));
  scroll_finish(*rig.services, "stop");
  engine.join();
  // Asking once is enough: while it polls every millisecond, the engine must not repeat the
  // request.
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(frames_before_hide, 0);
}

TEST(ScrollEngine, SessionEndDuringCaptureDeliversNothing) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  overlays_hidden() = true;
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 64, 48}, 7, {0, 0, 64, 48}, false}));
  std::thread engine([services = rig.services] { scroll_engine_loop(services); });
  ASSERT_TRUE(test_support::wait_until([&] { return rig.status().ready; }));
  // Cancelling ends the scroll session from outside. The engine notices that it is no longer
  // capturing and returns, otherwise the join would hang.
  rig.snip->finish_cancel();
  engine.join();
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Idle);
  EXPECT_FALSE(rig.snip->session->done_image);
}

TEST(ScrollEngine, FirstFrameFailuresBecomeTheSessionsError) {
  test_support::EnvGuard env;
  env.set("E2E", "1");
  Rig rig;
  overlays_hidden() = true;
  // Every capture fails from here on, so the engine never gets the frame that the image would
  // start with.
  rig.still_frame.reset();
  ASSERT_TRUE(begin_scroll_capture(*rig.snip->session, {{0, 0, 64, 48}, 7, {0, 0, 64, 48}, false}));
  scroll_engine_loop(rig.services);
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Error);
  EXPECT_EQ(rig.status().error, "first-frame-failed");
  // Not capturing when the engine begins.
  scroll_engine_loop(rig.services);
  // The failed run left the phase at error. A new run refuses to begin and replaces the earlier
  // error with its own.
  EXPECT_EQ(rig.status().error, "not-capturing");
}

TEST(ScrollStart, CapturesFromTheDisplayOriginAndKeepsTheRectAsSent) {
  test_support::EnvGuard env;
  env.unset("E2E");
  Rig rig;
  EXPECT_TRUE(rig.start());
  auto& session = *rig.snip->session;
  // The rectangle is relative to the display. Its x of -20 is not simply added, which would give
  // 1900 on the neighbouring display; it is held at 0, so the capture begins at 1920. The width
  // stays 300.
  EXPECT_EQ(session.capture_rect, (platform::Rect{1920, 5, 300, 200}));
  EXPECT_EQ(session.region, (platform::Rect{-20, 5, 300, 200}));
  EXPECT_EQ(rig.status().width, 300u);
  EXPECT_FALSE(rig.status().ready);
  EXPECT_TRUE(rig.snip->scroll_mode);
  EXPECT_EQ(rig.posts, 1);
  EXPECT_EQ(rig.spawns, 1);
  // No overlays: the engine need not wait for them.
  EXPECT_TRUE(overlays_hidden());
  // A second start while capturing changes nothing.
  EXPECT_FALSE(rig.start({0, 0, 10, 10}));
  EXPECT_EQ(session.region, (platform::Rect{-20, 5, 300, 200}));
  EXPECT_EQ(rig.posts, 1);
}

TEST(ScrollStart, RefusalsAndFailurePaths) {
  struct Case {
    const char* name;
    bool active, known_display, post_ok, spawn_ok;
    bool started;
    core::ScrollPhase phase;
    const char* error;
    bool scroll_mode;
  };
  // The first two are refused before the session is touched, so it stays idle without an error. A
  // failed post answers false and sets an error. A failed spawn still answers true, because the
  // start got past the window task; the page learns of it from the status.
  const Case cases[] = {
      {"no session", false, true, true, true, false, core::ScrollPhase::Idle, nullptr, false},
      {"unknown display", true, false, true, true, false, core::ScrollPhase::Idle, nullptr, false},
      {"post failed", true, true, false, true, false, core::ScrollPhase::Error, "dispatch-failed", false},
      {"spawn failed", true, true, true, false, true, core::ScrollPhase::Error, "thread-spawn-failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.snip->active = c.active;
    rig.snip->labels = {"overlay-7"};
    rig.post_ok = c.post_ok;
    rig.spawn_ok = c.spawn_ok;
    // Display 99 is not in the rig's list. The negative width plays no part in any of these
    // refusals.
    EXPECT_EQ(rig.start({0, 0, -5, 10}, c.known_display ? 7 : 99), c.started);
    EXPECT_EQ(rig.status().phase, c.phase);
    EXPECT_EQ(rig.status().error, c.error ? std::optional<std::string>(c.error) : std::nullopt);
    EXPECT_EQ(rig.snip->scroll_mode, c.scroll_mode);
  }
  Rig rig;
  ASSERT_TRUE(rig.start({0, 0, -5, 10}));
  EXPECT_EQ(rig.status().width, 0u);  // a negative width shows as 0
  // Only the reported width is held at 0; the capture rectangle keeps the value as it was sent.
  EXPECT_EQ(rig.snip->session->capture_rect->width, -5);
}

TEST(ScrollStart, SyntheticOnlyWithBothSwitchesExactlyOne) {
  const struct {
    const char* e2e;
    const char* scroll;
    bool synthetic;
  } cases[] = {{"1", "1", true}, {"1", nullptr, false}, {"1", "true", false}, {nullptr, "1", false}};
  for (const auto& c : cases) {
    // A guard for each round keeps one case's variables from leaking into the next.
    test_support::EnvGuard env;
    c.e2e ? env.set("E2E", c.e2e) : env.unset("E2E");
    c.scroll ? env.set("E2E_SCROLL", c.scroll) : env.unset("E2E_SCROLL");
    EXPECT_EQ(synthetic_scroll_enabled(), c.synthetic) << (c.e2e ? c.e2e : "-") << " " << (c.scroll ? c.scroll : "-");
  }
}

TEST(ScrollStart, RequestDecoding) {
  const ScrollStartRequest want{{-20, 5, 300, 200}, 2};
  // The request may be an object or a plain array, and the rectangle inside an object may take
  // either form too; all three give the same value.
  EXPECT_EQ(read_scroll_start_request(json::parse(R"({"rect":{"x":-20,"y":5,"width":300,"height":200},"displayId":2})")), want);
  EXPECT_EQ(read_scroll_start_request(json::parse(R"([[-20,5,300,200],2])")), want);
  EXPECT_EQ(read_scroll_start_request(json::parse(R"({"rect":[-20,5,300,200],"displayId":2})")), want);
  // Numbers must be written as integers: 1.0 and 1e2 are whole, but JSON reads them as floating
  // point. 9223372036854775808 is one more than a signed 64-bit integer holds. A missing
  // rectangle, one with three numbers and a bare string are refused as well.
  for (const char* refused : {R"({"rect":[0,0,1,1],"displayId":1.0})", R"({"rect":[0,0,1,1],"displayId":2.5})",
                              R"({"displayId":1})", R"({"rect":[0,0,1],"displayId":1})",
                              R"({"rect":[0,0,1,1],"displayId":9223372036854775808})",
                              R"({"rect":[0,0,1e2,1],"displayId":1})", R"("rect")"}) {
    EXPECT_FALSE(read_scroll_start_request(json::parse(refused))) << refused;
  }
}

// A session finished with a 2 × 1 picture.
void deliver(FakeSnip& snip) {
  // Sets the finished state directly, without an engine, so the command tests depend on no timing.
  // The region is filled in because save and copy pass it on. No thumbnail is set.
  auto& s = *snip.session;
  std::lock_guard lock(s.mutex);
  s.phase = core::ScrollPhase::Done;
  s.region = platform::Rect{1, 2, 2, 1};
  s.display_id = 7;
  s.done_image = core::EncodedImage{
      2, 1, *core::image_data::encode_png(core::image_codec::RgbaImage{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}})};
}

TEST(ScrollCommands, FinishAnswers) {
  Rig rig;
  auto& services = *rig.services;
  // Action names are matched with their case, and an unknown one is named as such before the phase
  // matters.
  EXPECT_EQ(scroll_finish(services, "Stop").dump(), R"({"handled":false,"error":"unknown-action"})");
  EXPECT_EQ(scroll_finish(services, "save-dialog").dump(), R"({"handled":false,"error":"not-done"})");
  // A stop with nothing running is no error: the page may send it after the capture has ended by
  // itself.
  EXPECT_EQ(scroll_finish(services, "stop").dump(), R"({"handled":false})");
  deliver(*rig.snip);
  // A cancelled dialog keeps the image for a copy.
  EXPECT_EQ(scroll_finish(services, "save-dialog").dump(), R"({"handled":false,"saved":false,"error":"save-cancelled"})");
  EXPECT_EQ(rig.snip->saved_request->mode, "dialog");
  EXPECT_EQ(rig.snip->saved_request->rect, (platform::Rect{1, 2, 2, 1}));
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Done);
  // A write that failed is told in the user's words; the image stays too.
  rig.snip->save_answer = {};
  // A message is what tells a failed write from a cancelled dialog: both are not saved, but only
  // this one answers save-failed.
  rig.snip->save_answer.message = "Could not save /full/a.png: the disk is full";
  EXPECT_EQ(scroll_finish(services, "save-quick").dump(),
            R"({"handled":false,"saved":false,"error":"save-failed","message":"Could not save /full/a.png: the disk is full"})");
  EXPECT_EQ(rig.status().phase, core::ScrollPhase::Done);
  rig.snip->save_answer = {true, std::string("/tmp/a.png"), {}, {}, {}, {}};
  EXPECT_EQ(scroll_finish(services, "save-quick").dump(), R"({"handled":true,"saved":true,"path":"/tmp/a.png"})");
  // The session ended with the save: a copy now has nothing to take.
  EXPECT_EQ(scroll_finish(services, "copy").dump(), R"({"handled":false})");
  // Cancel is answered as handled even though the session is already over, so a page can always
  // close.
  EXPECT_EQ(scroll_finish(services, "cancel").dump(), R"({"handled":true})");
}

// The picture was coded once when the capture ended: Save gets those bytes
// (as the save road's data URL) and keeps them, Copy hands them on as they
// are.
TEST(ScrollCommands, SaveAndCopyHandOnTheBytesCodedAtTheEnd) {
  Rig rig;
  deliver(*rig.snip);
  // A copy is taken first, because handing the picture to the clipboard empties the session's
  // image.
  const auto coded = rig.snip->session->done_image->png;
  EXPECT_EQ(scroll_finish(*rig.services, "save-dialog").dump(),
            R"({"handled":false,"saved":false,"error":"save-cancelled"})");
  ASSERT_TRUE(rig.snip->saved_request);
  EXPECT_EQ(rig.snip->saved_request->pngDataUrl, core::image_data::png_data_url(coded));
  EXPECT_EQ(scroll_finish(*rig.services, "copy").dump(), R"({"handled":true})");
  ASSERT_TRUE(rig.snip->copied);
  // Equal bytes, not just equal pixels: coding the picture a second time could give a different
  // PNG of the same image.
  EXPECT_EQ(rig.snip->copied->png, coded);
  EXPECT_EQ(core::image_codec::decode_png(coded.data(), coded.size())->rgba,
            (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_FALSE(rig.snip->session->done_image);
}

TEST(ScrollCommands, CopyAfterTheSnipSessionEndedIsNotHandled) {
  Rig rig;
  deliver(*rig.snip);
  // The scroll session still says done and has its image, so only the snip's own refusal in
  // finish_copy can lead to this answer.
  rig.snip->active = false;  // ended elsewhere, the scroll session not yet cleared
  EXPECT_EQ(scroll_finish(*rig.services, "copy").dump(), R"({"handled":false})");
}

TEST(ScrollCommands, StatusRefreshesTheHeartbeatOnlyWhileCapturingOrDone) {
  Rig rig;
  EXPECT_EQ(scroll_status(*rig.services)["phase"], "idle");
  // An idle session must not be kept alive by polling. The count rises only once there is a
  // capture or a result to wait for.
  EXPECT_EQ(rig.snip->heartbeats, 0);
  deliver(*rig.snip);
  scroll_status(*rig.services);
  EXPECT_EQ(rig.snip->heartbeats, 1);
  EXPECT_EQ(scroll_thumbnail(*rig.services), json(nullptr));
}

// Reports an active session and then throws when the scroll session is fetched, so a command gets
// past its first check and fails inside its work.
class ThrowingSnip final : public SnipPort {
 public:
  bool session_active() override { return true; }
  std::shared_ptr<core::ScrollSession> scroll_session() override { throw std::runtime_error("worker lost"); }
  void set_scroll_mode(bool) override {}
  std::vector<std::string> overlay_labels() override { return {}; }
  bool finish_copy(FinishCopyRequest) override { return false; }
  void finish_cancel() override {}
  core::saving::SaveImageResult save_image(const core::saving::SaveImageRequest&) override { return {}; }
  void heartbeat() override {}
  std::optional<core::image_codec::RgbaImage> frozen_region(const platform::Rect&) override { return std::nullopt; }
};

TEST(ScrollCommands, WorkerFaultsGiveTheFallbackAnswers) {
  ScrollServices services;
  services.snip = std::make_shared<ThrowingSnip>();
  // The exception must not leave the command: the page gets a complete status with every member in
  // place, and only the error tells it apart from an idle one.
  EXPECT_EQ(scroll_status(services).dump(),
            R"({"phase":"idle","frames":0,"width":0,"height":0,"ready":false,"lastStep":null,"reason":null,"error":"status-join-error"})");
  EXPECT_EQ(scroll_thumbnail(services), json(nullptr));
  // Stop and copy answer as if there had been nothing to do; the save below names an error.
  EXPECT_EQ(scroll_finish(services, "stop").dump(), R"({"handled":false})");
  EXPECT_EQ(scroll_finish(services, "copy").dump(), R"({"handled":false})");
  EXPECT_EQ(scroll_finish(services, "save-quick").dump(), R"({"handled":false,"error":"join-error"})");
}

TEST(ScrollWindows, HudPlacement) {
  const platform::Rect display{0, 0, 1920, 1080};
  const std::vector<core::capture::MonitorInfo> one{{0, 0, 1920, 1080, 1, 1.0}};
  // The places are tried in order with a gap of 16. Right: 100 + 400 + 16 = 516. Left, when the
  // right is too narrow: 1500 - 16 - 316 = 1168. Below and centred: 40 + 920 - 158 = 802, at y 200
  // + 300 + 16 = 516. Otherwise the display's lower right corner, inside the capture: 1920 - 16 -
  // 316 = 1588.
  const struct {
    platform::Rect capture;
    HudRect want;
  } cases[] = {
      {{100, 100, 400, 300}, {516, 100, 316, 560}},
      {{1500, 100, 400, 300}, {1168, 100, 316, 560}},
      {{40, 200, 1840, 300}, {802, 516, 316, 560}},
      {{0, 0, 1920, 1080}, {1588, 504, 316, 560}},
  };
  for (const auto& c : cases) EXPECT_EQ(scroll_hud_rect(c.capture, display, one, false), c.want);
  const std::vector<core::capture::MonitorInfo> scaled{{0, 0, 2560, 1440, 1, 2.0}};
  // Position and size use different units: the place is found in screen pixels and then divided by
  // the scale, (100 + 400 + 16) / 2 = 258 and 100 / 2 = 50, while the window keeps its 316 × 560.
  EXPECT_EQ(scroll_hud_rect({100, 100, 400, 300}, {0, 0, 2560, 1440}, scaled, false), (HudRect{258, 50, 316, 560}));
  // Outside every display the scale is 1.
  EXPECT_EQ(scroll_hud_rect({-5000, 100, 400, 300}, {0, 0, 2560, 1440}, scaled, false), (HudRect{0, 416, 316, 560}));
  // With the last argument set, the window goes beside the display, 100 to the right of its edge:
  // 1920 + 100 = 2020, with a size of its own.
  EXPECT_EQ(scroll_hud_rect({100, 100, 400, 300}, display, one, true), (HudRect{2020, 40, 336, 292}));
}

TEST(ScrollWindows, ShadeRegionTextAndPlacement) {
  // Each number is divided by the scale: 999 / 1.25 = 799.2. Whole results are written without a
  // decimal point, and the text goes into the page's address unchanged.
  EXPECT_EQ(shade_region_text({300, 150, 999, 600}, {0, 0, 2560, 1440}, 1.25), "240,120,799.2,480");
  auto full = shade_window_options({300, 150, 999, 600}, {0, 0, 2560, 1440}, 1.25, false);
  EXPECT_EQ(full.url, "/scroll-shade/index.html?r=240,120,799.2,480");
  EXPECT_TRUE(full.fullscreen);
  // The window size is in scaled units too: 2560 / 1.25 = 2048 and 1440 / 1.25 = 1152.
  EXPECT_EQ(full.width, 2048);
  EXPECT_EQ(full.height, 1152);
  EXPECT_FALSE(full.visible);
  EXPECT_FALSE(full.focused);
  EXPECT_FALSE(full.focusable);
  auto beside = shade_window_options({100, 100, 10, 10}, {1920, 0, 1920, 1080}, 1.0, true);
  EXPECT_FALSE(beside.fullscreen);
  // The display's own origin counts: 1920 + 1920 + 100 = 3940.
  EXPECT_EQ(*beside.x, 3940);
  EXPECT_EQ(*beside.y, 40);
  EXPECT_EQ(beside.width, 640);
  EXPECT_EQ(beside.height, 480);
}

TEST(ScrollWindows, ShadeCutsTheHoleAndHidesOverlaysOnLoadAndHudFailureCancels) {
  test_support::EnvGuard env;
  env.unset("E2E");
  platform::fake::FakeApp app;
  auto snip = std::make_shared<FakeSnip>();
  platform::WindowOptions overlay;
  overlay.label = "overlay-1";
  ASSERT_TRUE(app.build_window(overlay));
  const std::uint8_t pixel[4] = {0x33, 0x66, 0x99, 0xff};
  // Gives the overlay a frozen picture, so that its release can be seen at the end.
  ASSERT_TRUE(app.fake_window("overlay-1")->set_backdrop(platform::Backdrop::from_rgba(pixel, 1, 1), 0.4));
  // The shade can still be built, so the test sees a HUD failure with the shade already in place.
  app.fail_builds_of = {"scroll-hud"};
  overlays_hidden() = false;
  ScrollWindowsTask task{{"overlay-1"}, "en", snip->session, snip, {100, 200, 300, 400}, {0, 0, 1920, 1080}};
  create_scroll_shade_and_hud(app, task);
  auto shade = std::dynamic_pointer_cast<platform::fake::FakeWindow>(app.window("scroll-shade"));
  ASSERT_TRUE(shade);
  ASSERT_TRUE(shade->shape_hole);
  // The hole is 2 pixels larger than the capture on each side: 100 - 2 = 98 and 300 + 4 = 304. The
  // shade's edge therefore stays out of the captured pixels.
  EXPECT_EQ(shade->shape_hole->x, 98);
  EXPECT_EQ(shade->shape_hole->width, 304);
  // The shade covers the display but lets the pointer through, so the page below can still be
  // scrolled.
  EXPECT_TRUE(shade->ignore_cursor);
  // Until the shade has loaded, the overlays stay up; hiding them earlier would leave the display
  // undarkened for a moment.
  EXPECT_FALSE(overlays_hidden());
  // The fake application loads no pages, so the test fires the load callback itself.
  shade->options.on_load_finished(*shade);
  EXPECT_TRUE(overlays_hidden());
  auto overlay_window = std::dynamic_pointer_cast<platform::fake::FakeWindow>(app.window("overlay-1"));
  EXPECT_FALSE(overlay_window->visible);
  // Hidden for good: the capture ends the snip, so its frozen screen goes.
  EXPECT_FALSE(overlay_window->backdrop);
  EXPECT_EQ(snip->cancels, 1);
  EXPECT_EQ(scroll_status_snapshot(*snip->session).error, "hud-create-failed");
}

// Without a compositing manager the shade keeps only a frame around the hole
// (its translucent darkening would paint the display black); the frame never
// reaches into the hole, also when the scale leaves fractions.
TEST(ScrollWindows, ShadeFrameAroundTheHole) {
  using R = platform::Rect;
  // Four bars, 4 thick: top, bottom, left, right. Fractions are rounded away from the hole: 238 +
  // 803.2 = 1041.2 puts the right bar at 1042, and a left edge of -2.5 becomes -3. The top bar
  // then runs from 234 to 1046, which is 812 wide.
  const struct {
    platform::ShapeHole hole;
    std::vector<R> want;
  } cases[] = {
      {{98, 48, 304, 204}, {R{94, 44, 312, 4}, R{94, 252, 312, 4}, R{94, 48, 4, 204}, R{402, 48, 4, 204}}},
      {{238, 118, 803.2, 484}, {R{234, 114, 812, 4}, R{234, 602, 812, 4}, R{234, 118, 4, 484}, R{1042, 118, 4, 484}}},
      {{-2.5, -2.5, 10, 10}, {R{-7, -7, 19, 4}, R{-7, 8, 19, 4}, R{-7, -3, 4, 11}, R{8, -3, 4, 11}}},
  };
  for (const auto& c : cases) EXPECT_EQ(shade_frame(c.hole, 4), c.want) << c.hole.x;
  // The hole's width is the scaled capture width plus 2 on each side: 999 / 1.25 + 4 = 803.2. The
  // fraction is kept here and rounded only when the bars are made.
  EXPECT_EQ(shade_hole({300, 150, 999, 600}, {0, 0, 2560, 1440}, 1.25).width, 803.2);
}

TEST(ScrollWindows, ShadeOnAScreenWithoutCompositorIsAFrameAndKeepsTheHudAboveIt) {
  test_support::EnvGuard env;
  env.unset("E2E");
  platform::fake::FakeApp app;
  app.composited = false;
  auto snip = std::make_shared<FakeSnip>();
  ASSERT_TRUE(create_scroll_hud_window(app, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "en"));  // prewarmed
  auto hud = app.fake_window("scroll-hud");
  ASSERT_TRUE(hud);
  // The page of the prewarmed HUD counts as loaded before the capture begins, so the task below
  // can show this window at once.
  hud->options.on_load_finished(*hud);
  ScrollWindowsTask task{{}, "en", snip->session, snip, {100, 50, 300, 200}, {0, 0, 1920, 1080}};
  create_scroll_shade_and_hud(app, task);
  EXPECT_TRUE(hud->visible);
  EXPECT_TRUE(hud->options.keeps_keyboard);
  auto shade = app.fake_window("scroll-shade");
  ASSERT_TRUE(shade);
  // Without compositing the window's shape is the frame itself, so no separate hole is cut. The
  // capture at 100, 50 grows by 2 on each side to the rectangle expected below.
  EXPECT_FALSE(shade->shape_hole);
  ASSERT_TRUE(shade->shape);
  EXPECT_EQ(*shade->shape, shade_frame({98, 48, 304, 204}, 4));
  // The shade maps after the HUD, and always-on-top windows stack by the
  // order they were mapped in: the HUD is raised once the shade is shown.
  const auto before = hud->taken_operations().size();
  shade->options.on_load_finished(*shade);
  const auto after = hud->taken_operations();
  // The search starts behind the operations counted before the shade's load, so a raise from
  // showing the HUD earlier cannot pass for this one.
  EXPECT_NE(std::find(after.begin() + static_cast<std::ptrdiff_t>(before), after.end(), "raise"), after.end());
}

}  // namespace
}  // namespace tarvio::scroll
