// SPDX-License-Identifier: MIT
// Keeping a session from hanging: the page's heartbeat, the watchdog that
// cancels a session whose page went quiet, and cancel on blur.
#include <algorithm>
#include <memory>

#include "velmora/logging.hpp"
#include "platform/dialog_settle.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/threads.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "snip/snip.hpp"
#include "core/state.hpp"

namespace tarvio::snip {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib::snip";
constexpr int kMaxBlurPasses = 10;
// How long after a dialog of the session closed a focus loss is the window
// manager's doing: as the dialog goes it hands the focus on, and the overlay
// takes it back (platform::Window's dialogs do) within the same time.
constexpr milliseconds kDialogSettle = platform::kDialogFocusSettle;


struct OverlayFocus {
  bool found = false;
  bool focused = false;
  bool visible = false;
  bool popup = false;
};

// Window questions go to the main thread; a failed one counts as false.
OverlayFocus ask_overlays(platform::App& app, const std::vector<std::string>& labels) {
  OverlayFocus out;
  for (const auto& label : labels) {
    auto window = app.window(label);
    if (!window) continue;
    out.found = true;
    // The server's focus, not only the toolkit's: another program's keyboard
    // grab, or focus news queued behind a busy main loop, reads as a loss
    // there while this overlay keeps the keys.
    out.focused = out.focused || window->is_focused().value_or(false) || window->holds_input_focus().value_or(false);
    out.visible = out.visible || window->is_visible().value_or(false);
    out.popup = out.popup || window->has_open_popup().value_or(false);
  }
  return out;
}

}  // namespace

void note_page_alive(SnipState& s) {
  if (timings().stall || !s.active) return;
  s.heartbeat = Clock::now();
  s.page_asked_at.reset();
}

void snip_renderer_heartbeat(SnipController& controller) {
  std::lock_guard lock(controller.state->mutex);
  note_page_alive(controller.state->value);
}

void try_renderer_heartbeat(SnipController& controller) {
  std::unique_lock lock(controller.state->mutex, std::try_to_lock);
  if (lock.owns_lock()) note_page_alive(controller.state->value);
}

namespace {

// Asks each overlay's page whether its script still runs; an answer is a
// beat of the session it was asked for. Posted, so the watchdog never waits
// for a busy main loop.
void ask_pages(platform::App& app, std::shared_ptr<GuardedSnipState> state, std::vector<std::string> labels,
               std::uint64_t generation) {
  platform::post_to_main([&app, state, labels = std::move(labels), generation] {
    const auto asked = Clock::now();
    for (const auto& label : labels) {
      auto window = app.window(label);
      if (!window) continue;
      (void)window->probe_page([state, generation, asked] {
        {
          std::lock_guard lock(state->mutex);
          auto& s = state->value;
          if (s.generation != generation || !s.page_asked_at) return;
          note_page_alive(s);
        }
        velmora::logging::info(kTarget, "watchdog: overlay page answered",
                               {{"answer_ms", std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count()}});
      });
    }
  });
}

void finish_and_tell(platform::App& app) {
  if (finish_snip_session(*app.states().state<SnipStateHolder>().controller, app, FinishCancel{}))
    tell_user_snip_failed(std::string(kWatchdogMessage));
}

}  // namespace

bool watchdog_tick(platform::App& app, Instant now) {
  auto* holder = app.states().try_state<SnipStateHolder>();
  if (holder == nullptr) return false;
  const auto& limits = timings();
  auto state = holder->controller->state;
  std::int64_t stale_ms = 0;
  bool asking = false;
  std::vector<std::string> labels;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state->mutex);
    auto& s = state->value;
    if (!s.active || !s.heartbeat) return false;
    const auto age = now > *s.heartbeat ? now - *s.heartbeat : Clock::duration::zero();
    stale_ms = std::chrono::duration_cast<milliseconds>(age).count();
    if (age < limits.stale_after) return false;
    if (!s.page_asked_at) {
      s.page_asked_at = now;
      asking = true;
      labels = s.overlay_labels;
      generation = s.generation;
    } else if (now - *s.page_asked_at < limits.answer_limit) {
      return false;
    } else {
      s.heartbeat.reset();
      s.page_asked_at.reset();
    }
  }
  if (asking) {
    velmora::logging::info(kTarget, "watchdog: overlay page silent, asking whether it runs", {{"silent_ms", stale_ms}});
    ask_pages(app, state, std::move(labels), generation);
    return false;
  }
  velmora::logging::warn(kTarget, "watchdog: renderer heartbeat stale, force cancel snip session",
                         {{"stale_for_ms", stale_ms}});
  core::e2e_report::append({{"event", "watchdog-force-finish"}, {"staleMs", stale_ms}});
  finish_and_tell(app);
  return true;
}

void overlay_page_gone(platform::App& app, const std::string& label) {
  auto* holder = app.states().try_state<SnipStateHolder>();
  if (holder == nullptr) return;
  {
    std::lock_guard lock(holder->controller->state->mutex);
    const auto& s = holder->controller->state->value;
    if (!s.active || std::ranges::find(s.overlay_labels, label) == s.overlay_labels.end()) return;
  }
  velmora::logging::warn(kTarget, "watchdog: overlay web process ended, force cancel snip session", {{"label", label}});
  core::e2e_report::append({{"event", "watchdog-force-finish"}, {"label", label}, {"cause", "web-process-ended"}});
  // The finish stops the element helper and the screen reader switch, which
  // may wait: off the main loop, as a command would run it.
  app.blocking_pool().submit([&app] { finish_and_tell(app); });
}

// The application owns the watchdog: it stops when the application's
// threads do, before the application it ticks on goes.
void snip_watchdog(platform::App& app) {
  auto& owner = app.owned_threads();
  while (!owner.wait_for_stop(timings().watchdog_period)) (void)watchdog_tick(app, Clock::now());
}

bool start_snip_watchdog(platform::App& app) {
  return app.owned_threads().start("snip-watchdog", [&app] { snip_watchdog(app); }).has_value();
}

namespace {

enum class BlurLook { done, look_again };

// A focus loss the user made: not while a dialog of the session is open, nor
// as one closes.
bool user_moved_focus(const SnipState& s, Instant lost_at) {
  return !s.saving && !(s.dialog_closed_at && lost_at <= *s.dialog_closed_at + kDialogSettle);
}

// One look after the delay, on the main thread. `passes` counts the looks that
// found overlay labels; a snip whose overlays all stay hidden (the reveal has
// not come) is looked at again, at most kMaxBlurPasses times. A pop-up of an
// overlay's page (a select's list) holds the keyboard while it is open: the
// snip is looked at again, uncounted, until it closes.
BlurLook look_after_blur(platform::App& app, int& passes, Instant lost_at) {
  auto& controller = *app.states().state<SnipStateHolder>().controller;
  std::vector<std::string> labels;
  {
    std::lock_guard lock(controller.state->mutex);
    const auto& s = controller.state->value;
    if (!s.active || s.scrolling || !user_moved_focus(s, lost_at)) return BlurLook::done;
    labels = s.overlay_labels;
  }
  if (!labels.empty()) {
    const auto overlays = ask_overlays(app, labels);
    if (overlays.focused) return BlurLook::done;
    if (overlays.popup) return BlurLook::look_again;
    ++passes;
    if (overlays.found && !overlays.visible) return passes >= kMaxBlurPasses ? BlurLook::done : BlurLook::look_again;
  }
  if (!snip_session_active(*controller.state)) return BlurLook::done;
  velmora::logging::info(kTarget, "cancel on blur");
  // The finish stops the element helper and the screen reader switch, which
  // may wait: off the main loop, as a command would run it.
  app.blocking_pool().submit([&app, &controller] { finish_snip_session(controller, app, FinishCancel{}); });
  return BlurLook::done;
}

void look_after_blur_later(platform::App& app, milliseconds delay, int passes, Instant lost_at) {
  platform::post_after(delay, [&app, delay, passes, lost_at]() mutable {
    if (look_after_blur(app, passes, lost_at) == BlurLook::look_again) {
      look_after_blur_later(app, delay, passes, lost_at);
    }
  });
}

}  // namespace

void cancel_snip_on_blur(platform::App& app, milliseconds delay) {
  look_after_blur_later(app, delay, 0, Clock::now());
}

void on_overlay_focus_lost(platform::App& app) {
  if (platform::e2e_test_mode()) return;
  auto* settings = app.states().try_state<core::state::AppState>();
  if (settings == nullptr || !core::config::settings_snapshot(*settings).behavior.cancelOnBlur) return;
  cancel_snip_on_blur(app, timings().blur_delay);
}

}  // namespace tarvio::snip
