// SPDX-License-Identifier: MIT
// Session start and the capture worker: overlays are built on the main thread
// while the worker freezes every display, and whichever of the two comes
// second arms the reveal.
#include <algorithm>
#include <utility>
#include <cstdlib>
#include <mutex>

#include "velmora/logging.hpp"
#include "platform/main_thread.hpp"
#include "platform/threads.hpp"
#include "core/capture.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "core/frozen_pictures.hpp"
#include "snip/permission_notice.hpp"
#include "snip/snip.hpp"
#include "snip/uia_elements.hpp"
#include "snip/uia_helper_client.hpp"
#include "core/state.hpp"
#include "snip/windows.hpp"

namespace tarvio::snip {
namespace {

// Starts a snip session and carries its capture through to the reveal. The start claims the state
// under its mutex, takes a new generation, posts the window building and starts the worker. The
// worker does its gathering without the lock, then publishes the frozen screens in one locked step
// if its generation is still current. Only after unlocking does it wake waiters, paint backdrops
// and arm the reveal. An empty capture ends the session and posts a notice instead.
constexpr std::string_view kTarget = "tarvio_app_lib::snip";
constexpr std::string_view kCommandsTarget = "tarvio_app_lib::snip_commands";

// A missing start, or one later than now, gives 0, so a logged duration is never negative.
// Fractions are cut off: 1.9 ms gives 1.
std::int64_t whole_ms_since(const std::optional<Instant>& since, Instant now) {
  if (!since || *since > now) return 0;
  return std::chrono::duration_cast<milliseconds>(now - *since).count();
}

// Falls back to the defaults when the application state is not registered, so callers need no
// error path.
core::config::Settings settings_or_defaults(platform::App& app) {
  if (auto* state = app.states().try_state<core::state::AppState>()) return core::config::settings_snapshot(*state);
  return core::config::default_settings();
}

void destroy_windows(platform::App& app, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
}

// Nothing was captured. A worker whose session was finished or replaced
// meanwhile leaves the state alone: ending the newer session here would
// strand its overlays.
void end_empty_capture(const CaptureWorkerInput& input) {
  velmora::logging::error(kTarget, "SnipController.start: no display captured, abort");
  std::vector<std::string> labels;
  bool current = false;
  {
    std::lock_guard lock(input.state->mutex);
    auto& s = input.state->value;
    if (s.generation == input.generation) {
      current = true;
      s.active = false;
      // Set although this worker stored no screens: a waiter woken by the signal below then finds
      // the wait over.
      s.frozen_ready = true;
      // Taking the labels out under the lock lets the windows be destroyed after it is released.
      // Overlays still being built are not in this list; create_overlay_windows finds the session
      // inactive and destroys those itself.
      labels = std::exchange(s.overlay_labels, {});
    }
  }
  if (current) {
    input.frozen_signal->notify_all();
    destroy_windows(*input.app, labels);
  }
  const std::string detail = "prep returned no display";
  velmora::logging::warn(kCommandsTarget, "snip: capture blocked", {{"block", "Other"}, {"detail", detail}});
  core::e2e_report::append({{"event", "capture-blocked"}, {"kind", "Other"}, {"detail", detail}});
  // The posted task gets its own copy of the pointer, because input belongs to the worker's call
  // and may be gone when the task runs.
  platform::App* app = input.app;
  platform::post_to_main([app] {
    snip::permission_notice::show_permission_notice(*app, snip::permission_notice::CaptureBlockedKind::Other);
  });
}

// Reads last_region, history and generation from the state, so the caller must hold its mutex.
// Window rectangles and the pointer arrive in desktop coordinates and are stored relative to the
// display.
FrozenScreen build_frozen_screen(const core::capture::FrozenDisplay& display, const snip::SnipState& s,
                                 const std::vector<Rect>& windows,
                                 const std::optional<platform::Position>& cursor,
                                 const core::config::Settings& settings) {
  FrozenScreen screen;
  if (auto found = s.last_region.find(display.id); found != s.last_region.end()) screen.lastRegion = found->second;
  if (auto found = s.history.find(display.id); found != s.history.end())
    screen.historyCount = static_cast<std::int64_t>(found->second.size());
  screen.windowRects =
      clip_windows_to_display(windows, display.x, display.y, display.physicalWidth, display.physicalHeight);
  if (cursor) {
    // For a display at x 1920, a pointer at 2000 gives 80, while one at 1900 gives -20 and leaves
    // cursor unset. The upper bounds are exclusive, so a pointer on the border between adjoining
    // displays belongs to one of them. The overlay that takes the focus is chosen by this field.
    const std::int64_t cx = cursor->x - display.x, cy = cursor->y - display.y;
    if (cx >= 0 && cx < display.physicalWidth && cy >= 0 && cy < display.physicalHeight)
      screen.cursor = snip::Point{cx, cy};
  }
  screen.png = display.png;
  screen.session = s.generation;
  screen.displayId = display.id;
  screen.x = display.x;
  screen.y = display.y;
  screen.width = display.width;
  screen.height = display.height;
  screen.scaleFactor = display.scale;
  screen.physicalWidth = display.physicalWidth;
  screen.physicalHeight = display.physicalHeight;
  screen.language = settings.language;
  screen.ocrEnabled = settings.behavior.ocrEnabled;
  screen.frameShot = settings.behavior.frameShot;
  screen.frameShotFrame = settings.behavior.frameShotFrame;
  screen.backdrop = display.backdrop;
  screen.pixels = display.pixels;
  return screen;
}

}  // namespace

// Moves each rectangle to the display's origin and cuts it at the edges, keeping the input order.
// A window at x 1800, 400 wide, becomes left 1800, width 120 on a display spanning 0 to 1920, and
// left 0, width 280 on a 2560 wide display starting at 1920.
std::vector<Rect> clip_windows_to_display(const std::vector<Rect>& windows, std::int64_t x, std::int64_t y,
                                          std::int64_t physical_width, std::int64_t physical_height) {
  std::vector<Rect> out;
  for (const auto& w : windows) {
    const std::int64_t left = std::max<std::int64_t>(w.x - x, 0);
    const std::int64_t top = std::max<std::int64_t>(w.y - y, 0);
    const std::int64_t right = std::min(w.x - x + w.width, physical_width);
    const std::int64_t bottom = std::min(w.y - y + w.height, physical_height);
    // A window that lies outside the display or merely touches its edge has no area left and is
    // dropped.
    if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
  }
  return out;
}

void start_snip_session(SnipController& controller, platform::App& app) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(controller.state->mutex);
    auto& s = controller.state->value;
    // A start during an active session changes nothing; the check and the claim share one lock, so
    // two starts cannot both pass.
    if (s.active) return;
    const auto now = Clock::now();
    s.active = true;
    s.heartbeat = now;
    s.page_asked_at.reset();
    // Must be false before the window task is posted, or create_overlay_windows would take the
    // previous session's screens for this one's and arm the reveal early.
    s.frozen_ready = false;
    s.ready_overlays.clear();
    // Later work compares its copy with this number to tell whether its session was replaced.
    generation = ++s.generation;
    s.started_at = now;
    s.overlays_created_at.reset();
    s.dialog_closed_at.reset();
  }
  auto state = controller.state;
  platform::post_to_main([&app, state] { create_overlay_windows(app, state); });
  CaptureWorkerInput input{&app, controller.state, controller.frozen_signal, generation};
  // The capture ends on its own and reports through the snip state and its
  // signal; waiters use that, never the thread. The application owns it, so
  // a program that ends right after the key waits for it before its statics
  // (the reveal deadlines, the frozen pictures) go.
  auto worker = app.owned_threads().start("", [input] { run_capture_worker(input); });
  if (!worker) {
    velmora::logging::error(kTarget, "panic: failed to spawn snip capture worker", {{"err", worker.error().message}});
    // Without a worker nothing would set frozen_ready for the session just marked active.
    std::abort();
  }
}

namespace {

// A second into the session the HUD is built hidden, so a scrolling capture
// only has to move and show it.
void schedule_scroll_hud_prewarm(platform::App& app, std::shared_ptr<GuardedSnipState> state,
                                 std::uint64_t generation) {
  if (!state->prewarm_scroll_hud) return;
  platform::post_after(timings().prewarm_delay, [&app, state, generation] {
    {
      std::lock_guard lock(state->mutex);
      // The session may have ended or been replaced during the delay. The lock covers only this
      // check and is free again while the HUD is built.
      if (!state->value.active || state->value.generation != generation) return;
    }
    state->prewarm_scroll_hud(app, settings_or_defaults(app).language);
  });
}

}  // namespace

void run_capture_worker(CaptureWorkerInput input) {
  platform::App& app = *input.app;
  // Read on the capture connection: asking the main loop would wait until
  // every overlay window is built.
  const auto cursor = core::capture::pointer_position();
  auto displays = core::capture::freeze_displays();
  if (displays.empty()) {
    end_empty_capture(input);
    return;
  }
  std::vector<Rect> windows;
  for (const auto& w : snip::windows::enumerate_windows()) windows.push_back({w.x, w.y, w.width, w.height});
  core::e2e_report::append({{"event", "windows-detected"}, {"count", windows.size()}, {"fixture", false}});
  clear_uia_cache();
  restart_uia_helper();
  const auto settings = settings_or_defaults(app);

  std::vector<std::string> labels;
  std::int64_t dispatch_to_capture_ms = 0;
  std::size_t stored = 0;
  {
    std::unique_lock lock(input.state->mutex);
    auto& s = input.state->value;
    // The session may have finished during the capture, or finished and been followed by a newer
    // one; the active flag alone would miss the second case. The signal is left alone, since
    // nothing was published.
    if (!s.active || s.generation != input.generation) {
      lock.unlock();
      velmora::logging::warn(kTarget, "snip: stale capture dropped", {{"session", input.generation}});
      return;
    }
    std::vector<FrozenScreen> screens;
    screens.reserve(displays.size());
    for (const auto& display : displays) screens.push_back(build_frozen_screen(display, s, windows, cursor, settings));
    std::vector<std::pair<std::int64_t, core::frozen_pictures::Png>> pictures;
    for (const auto& screen : screens) pictures.emplace_back(screen.displayId, screen.png);
    // Shelved before frozen_ready is set and under the same lock, so whoever sees the flag finds
    // the pictures already there.
    core::frozen_pictures::shelve(input.generation, std::move(pictures));
    s.frozen_screens = std::move(screens);
    s.frozen_ready = true;
    const auto now = Clock::now();
    s.heartbeat = now;
    // Read in the same locked step that sets frozen_ready. If the windows are not registered yet,
    // this is empty and create_overlay_windows later sees the flag and arms them; otherwise the
    // labels are here and this worker does it.
    labels = s.overlay_labels;
    dispatch_to_capture_ms = whole_ms_since(s.started_at, now);
    stored = s.frozen_screens.size();
  }
  // Sent after the lock is released, so a woken waiter can take the mutex straight away.
  input.frozen_signal->notify_all();
  velmora::logging::info(kTarget, "snip: capture landed",
                         {{"displays", stored}, {"dispatchToCaptureMs", dispatch_to_capture_ms}});
  paint_backdrops(app, *input.state);
  // Restarts the timeout from now for overlays not shown yet, so time spent capturing does not
  // count against their pages.
  arm_reveal(app, labels);
  schedule_scroll_hud_prewarm(app, input.state, input.generation);
  warm_cut_buffer();
  if (cursor) warm_element_lookup(cursor->x, cursor->y, program_element_backends());
}

}  // namespace tarvio::snip
