// SPDX-License-Identifier: MIT
// Overlay windows per display and their reveal: each window is built hidden
// and shown when its page reports that it painted, or at its deadline.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/bridge.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/threads.hpp"
#include "core/capture.hpp"
#include "core/e2e_report.hpp"
#include "snip/snip.hpp"

namespace tarvio::snip {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib::snip";
constexpr std::string_view kWindowsTarget = "tarvio_app_lib::windows";

// When each overlay not shown yet is shown anyway, by its label.
struct RevealDeadlines {
  std::mutex mutex;
  std::map<std::string, Instant> by_label;
};

// Never destroyed: a capture worker past its join limit may still arm a
// reveal while the program's statics go.
RevealDeadlines& reveal_deadlines() {
  static auto* deadlines = new RevealDeadlines;
  return *deadlines;
}

// Test-only: E2E_OVERLAY_ON_SCREEN=1 keeps the real placement (full screen,
// focused, taking the mouse) under test mode, so a test can drive the overlay
// with real X input and photograph it.
bool on_screen_in_test_mode() { return platform::env_switch_on("E2E_OVERLAY_ON_SCREEN"); }

std::int64_t whole_ms_since(const std::optional<Instant>& since, Instant now) {
  if (!since || *since > now) return 0;
  return std::chrono::duration_cast<milliseconds>(now - *since).count();
}

// The overlay of the display that held the pointer at capture; the session's
// first overlay when no display did (the pointer could not be read).
bool overlay_takes_focus(GuardedSnipState& state, const std::string& label) {
  std::lock_guard lock(state.mutex);
  const auto& s = state.value;
  for (const auto& screen : s.frozen_screens) {
    if (screen.cursor) return label == fmt::format("overlay-{}", screen.displayId);
  }
  return !s.overlay_labels.empty() && s.overlay_labels.front() == label;
}

}  // namespace

std::string_view reveal_reason_text(RevealReason reason) {
  return reason == RevealReason::Ready ? "Ready" : "Deadline";
}

OverlayGeometry overlay_geometry(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                 double scale, bool test_mode) {
  if (test_mode) return {static_cast<double>(x + width + 100), static_cast<double>(y + 40), 640, 480};
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  return {std::round(static_cast<double>(x) / s), std::round(static_cast<double>(y) / s),
          std::max(std::round(static_cast<double>(width) / s), 1.0),
          std::max(std::round(static_cast<double>(height) / s), 1.0)};
}

platform::WindowOptions overlay_window_options(std::int64_t display_id, const OverlayGeometry& g, bool test_mode) {
  platform::WindowOptions options;
  options.label = fmt::format("overlay-{}", display_id);
  options.url = fmt::format("/overlay/index.html?displayId={}", display_id);
  options.title = "overlay";
  options.visible = false;
  options.decorations = false;
  options.transparent = true;
  options.backdrop_cutout = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.resizable = false;
  options.shadow = false;
  // In test mode the window sits beside its display and never takes the
  // focus from the test's own input, not even when clicked. A test that keeps
  // it on the screen (E2E_OVERLAY_ON_SCREEN) drives it like a user does.
  options.focused = !test_mode;
  options.focusable = !test_mode;
  options.fullscreen = !test_mode;
  options.x = g.x;
  options.y = g.y;
  options.width = g.width;
  options.height = g.height;
  // Shown over its frozen screen before its page runs on a busy machine: a
  // drag or a key made meanwhile waits for the page instead of being lost.
  options.hold_input_until_ready = true;
  options.init_scripts.emplace_back(platform::kContextMenuGuardScript);
  return options;
}

void create_overlay_windows(platform::App& app, std::shared_ptr<GuardedSnipState> state) {
  const auto monitors = core::capture::list_monitors();
  if (monitors.empty()) {
    velmora::logging::error(kTarget, "snip: no display geometry, cannot open overlay windows");
    return;
  }
  const auto timeout = timings().reveal_timeout;
  std::vector<std::string> built;
  for (const auto& m : monitors) {
    const bool e2e = platform::e2e_test_mode() && !on_screen_in_test_mode();
    auto options = overlay_window_options(m.id, overlay_geometry(m.x, m.y, m.width, m.height, m.scale, e2e), e2e);
    // A page whose web process ended is not loaded again: the snip ends.
    options.on_web_process_ended = [&app](platform::Window& window) { overlay_page_gone(app, window.label()); };
    auto window = app.build_window(options);
    if (!window) {
      velmora::logging::error(kTarget, "overlay window create failed",
                              {{"err", window.error().message}, {"display_id", m.id}});
      continue;
    }
    if (e2e) (void)(*window)->set_ignore_cursor_events(true);
    register_overlay_reveal(options.label, Clock::now(), timeout);
    schedule_reveal_deadline(app, options.label, timeout);
    built.push_back(options.label);
  }
  std::vector<std::string> labels;
  bool ready = false;
  {
    std::unique_lock lock(state->mutex);
    auto& s = state->value;
    if (!s.active) {
      lock.unlock();
      for (const auto& label : built) {
        if (auto window = app.window(label)) (void)window->destroy();
      }
      return;
    }
    s.overlay_labels.insert(s.overlay_labels.end(), built.begin(), built.end());
    const auto now = Clock::now();
    s.overlays_created_at = now;
    velmora::logging::info(kTarget, "snip: overlay windows created",
                           {{"displays", monitors.size()}, {"dispatchToWindowsMs", whole_ms_since(s.started_at, now)}});
    labels = s.overlay_labels;
    ready = s.frozen_ready;
  }
  if (ready) {
    paint_backdrops(app, *state);
    arm_reveal(app, labels);
  }
}

// The overlay page dims all it shows outside the selection with black at half
// opacity, and opens with nothing selected. The backdrop is dimmed the same
// way, so the frozen screen is up, dimmed, the moment a window maps, and the
// page's first frame adds its panels over the same picture.
constexpr double kOverlayDimOpacity = 0.5;

void paint_backdrops(platform::App& app, GuardedSnipState& state) {
  std::vector<std::pair<std::string, std::shared_ptr<const platform::Backdrop>>> pictures;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& screen : state.value.frozen_screens) {
      const auto label = fmt::format("overlay-{}", screen.displayId);
      const auto& labels = state.value.overlay_labels;
      if (screen.backdrop && std::find(labels.begin(), labels.end(), label) != labels.end())
        pictures.emplace_back(label, screen.backdrop);
    }
  }
  // Off the main loop the pixels go to the display server first: the main
  // loop then only copies them there, and meanwhile answers the pages that
  // ask for their frozen screen.
  if (!platform::is_main_thread()) {
    for (const auto& [label, picture] : pictures) picture->upload();
  }
  // Posted, not waited for: the capture worker calls this while the main
  // loop may still be building windows.
  platform::post_to_main([&app, pictures = std::move(pictures)] {
    for (const auto& [label, picture] : pictures) {
      if (auto window = app.window(label)) (void)window->set_backdrop(picture, kOverlayDimOpacity);
    }
  });
}

void register_overlay_reveal(const std::string& label, Instant now, milliseconds timeout) {
  auto& deadlines = reveal_deadlines();
  std::lock_guard lock(deadlines.mutex);
  deadlines.by_label[label] = saturating_add(now, timeout);
}

bool extend_overlay_reveal(const std::string& label, Instant now, milliseconds timeout) {
  auto& deadlines = reveal_deadlines();
  std::lock_guard lock(deadlines.mutex);
  auto found = deadlines.by_label.find(label);
  if (found == deadlines.by_label.end()) return false;
  found->second = saturating_add(now, timeout);
  return true;
}

bool take_overlay_reveal(const std::string& label) {
  auto& deadlines = reveal_deadlines();
  std::lock_guard lock(deadlines.mutex);
  return deadlines.by_label.erase(label) > 0;
}

bool take_due_overlay_reveal(const std::string& label, Instant now) {
  auto& deadlines = reveal_deadlines();
  std::lock_guard lock(deadlines.mutex);
  auto found = deadlines.by_label.find(label);
  if (found == deadlines.by_label.end() || found->second > now) return false;
  deadlines.by_label.erase(found);
  return true;
}

void schedule_reveal_deadline(platform::App& app, const std::string& label, milliseconds timeout) {
  platform::post_after(timeout, [&app, label] {
    if (take_due_overlay_reveal(label, Clock::now())) reveal_overlay(app, label, RevealReason::Deadline);
  });
}

void arm_reveal(platform::App& app, const std::vector<std::string>& labels) {
  const auto timeout = timings().reveal_timeout;
  const auto now = Clock::now();
  for (const auto& label : labels) {
    // An overlay whose page reported ready first is shown already: a new
    // deadline would show it, and give it the focus, a second time.
    if (extend_overlay_reveal(label, now, timeout)) schedule_reveal_deadline(app, label, timeout);
  }
}

void reveal_overlay(platform::App& app, const std::string& label, RevealReason reason) {
  auto window = app.window(label);
  if (!window) return;
  auto* holder = app.states().try_state<SnipStateHolder>();
  const bool beside_display = platform::e2e_test_mode() && !on_screen_in_test_mode();
  const bool takes_focus =
      holder != nullptr && !beside_display && overlay_takes_focus(*holder->controller->state, label);
  // The user pressed the key to work in the overlay: the one under the
  // pointer takes the keys at once, the others only show.
  auto shown = takes_focus ? window->show() : window->show_inactive();
  if (!shown) {
    velmora::logging::error(kWindowsTarget, "overlay show failed", {{"err", shown.error().message}, {"label", label}});
    return;
  }
  if (takes_focus) (void)window->set_focus();
  std::int64_t windows_to_reveal = 0, dispatch_to_reveal = 0;
  if (holder != nullptr) {
    std::optional<Instant> created, started;
    {
      std::lock_guard lock(holder->controller->state->mutex);
      created = holder->controller->state->value.overlays_created_at;
      started = holder->controller->state->value.started_at;
    }
    const auto now = Clock::now();
    windows_to_reveal = whole_ms_since(created, now);
    dispatch_to_reveal = whole_ms_since(started, now);
  }
  velmora::logging::info(kWindowsTarget, "overlay revealed",
                         {{"label", label},
                          {"reason", reveal_reason_text(reason)},
                          {"windowsToRevealMs", windows_to_reveal},
                          {"dispatchToRevealMs", dispatch_to_reveal}});
  core::e2e_report::append({{"event", "overlay-revealed"}, {"label", label}, {"reason", reveal_reason_text(reason)}});
}

}  // namespace tarvio::snip
