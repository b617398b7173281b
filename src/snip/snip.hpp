// SPDX-License-Identifier: MIT
#pragma once
// The snip session: start, the capture worker, the overlay windows and their
// reveal, the heartbeat, the watchdog, cancel on blur and the finish. Log
// target "tarvio_app_lib::snip".

#include <chrono>
#include <condition_variable>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.hpp"
#include "core/image_codec.hpp"
#include "core/saving.hpp"
#include "snip/snip_state.hpp"

namespace tarvio::snip {


using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The millisecond switches of test mode, read once per process on first use.
// Tests install their own values before the first use with set_timings.
struct Timings {
  milliseconds reveal_timeout{3000};   // E2E_OVERLAY_REVEAL_MS
  bool ignore_ready = false;           // E2E_OVERLAY_NO_READY == "1"
  milliseconds stale_after{5000};      // E2E_WATCHDOG_MS
  // How long a page silent for stale_after has to answer the watchdog's
  // question: four times stale_after.
  milliseconds answer_limit{20000};
  bool stall = false;                  // E2E_WATCHDOG_STALL == "1"
  milliseconds frozen_wait{4000};      // E2E_FROZEN_WAIT_MS
  milliseconds watchdog_period{1000};
  milliseconds blur_delay{600};
  milliseconds prewarm_delay{1000};
};
const Timings& timings();
// Replaces the process values (tests). Call before any session runs.
void set_timings(const Timings& values);
// A plain unsigned decimal that fits 64 bits, at most one leading "+".
std::optional<std::uint64_t> parse_millis(std::string_view text);
Timings timings_from_env();

// now + d, capped at the clock's maximum.
Instant saturating_add(Instant now, milliseconds d);

// Small accessors on the state handle; each locks and unlocks.
bool snip_session_active(GuardedSnipState& state);
std::shared_ptr<snip::ScrollSession> scroll_session(GuardedSnipState& state);
void set_scroll_mode(GuardedSnipState& state, bool on);
std::vector<std::string> overlay_labels(GuardedSnipState& state);
// The ready reports of the active session's overlays, by window label. A
// report outside a session is not kept; one inside counts as the page's
// heartbeat. Any thread.
void mark_overlay_ready(GuardedSnipState& state, const std::string& label);
bool overlay_reported_ready(GuardedSnipState& state, std::string_view label);

// ---- session start and capture worker ----------------------------------

// Starts a session unless one is active. Any thread.
void start_snip_session(SnipController& controller, platform::App& app);

struct CaptureWorkerInput {
  platform::App* app = nullptr;
  std::shared_ptr<GuardedSnipState> state;
  std::shared_ptr<std::condition_variable> frozen_signal;
  std::uint64_t generation = 0;
};
// Body of the capture worker thread, one of the application's threads.
void run_capture_worker(CaptureWorkerInput input);

// Windows clipped to one display, relative to its corner; topmost first.
std::vector<Rect> clip_windows_to_display(const std::vector<Rect>& windows, std::int64_t x,
                                          std::int64_t y, std::int64_t physical_width,
                                          std::int64_t physical_height);

// ---- overlay windows and reveal ----------------------------------------

struct OverlayGeometry {
  double x = 0, y = 0, width = 1, height = 1;
};
// Logical placement of a display's overlay; test mode places it beside the
// display at 640 × 480.
OverlayGeometry overlay_geometry(std::int64_t x, std::int64_t y, std::int64_t width,
                                 std::int64_t height, double scale, bool test_mode);
platform::WindowOptions overlay_window_options(std::int64_t display_id, const OverlayGeometry& geometry,
                                               bool test_mode);

// Main thread: builds one hidden overlay per display.
void create_overlay_windows(platform::App& app, std::shared_ptr<GuardedSnipState> state);

enum class RevealReason { Ready, Deadline };
std::string_view reveal_reason_text(RevealReason reason);

// The reveal registry: labels not revealed yet and their deadlines.
void register_overlay_reveal(const std::string& label, Instant now, milliseconds timeout);
// Moves a pending label's deadline to now + timeout; false when it is not
// pending (revealed already, or never registered).
bool extend_overlay_reveal(const std::string& label, Instant now, milliseconds timeout);
// Removes label; true when it was pending.
bool take_overlay_reveal(const std::string& label);
// Removes label when its deadline is not later than now; true then.
bool take_due_overlay_reveal(const std::string& label, Instant now);
// A main-loop timer that reveals the overlay when its deadline passed without
// a ready report. Any thread.
void schedule_reveal_deadline(platform::App& app, const std::string& label, milliseconds timeout);
// For each label still pending: its deadline moved to one now + the reveal
// timeout, and a timer for it.
void arm_reveal(platform::App& app, const std::vector<std::string>& labels);
// Main thread: shows the window and reports it. The overlay of the display
// under the pointer takes the keyboard focus (with the time of the key press
// or click that started the snip); the others are shown without it.
void reveal_overlay(platform::App& app, const std::string& label, RevealReason reason);
// Gives each overlay window of the session its display's captured pixels to
// paint under the page. Any thread; the windows get them on the main loop.
void paint_backdrops(platform::App& app, GuardedSnipState& state);

// ---- heartbeat, watchdog, cancel on blur -------------------------------

void snip_renderer_heartbeat(SnipController& controller);
// The heartbeat on a state already locked: the page has shown a sign of life
// (its beat, its ready report, the frozen screen handed to it, an answer to
// the watchdog). At 4K on a busy machine fetching and painting the frozen
// screen takes about the whole stale limit, so the hand-over and the ready
// report count too.
void note_page_alive(SnipState& s);
// The same, skipped when the snip state is busy (a finish holds it), so a
// poll on a pool thread never waits for it.
void try_renderer_heartbeat(SnipController& controller);
// One watchdog check at now. A page silent for the stale limit is asked
// whether its script still runs (Window::probe_page); an answer counts as
// its beat. The session is cancelled only when the question stays unanswered
// for the answer limit, or at once when an overlay's web process ends: a
// page that works slowly on a busy machine is never closed. True when it
// cancelled.
bool watchdog_tick(platform::App& app, Instant now);
// The session whose page stopped for good (its web process ended): cancelled
// and told, as by the watchdog. Main thread.
void overlay_page_gone(platform::App& app, const std::string& label);
// Body of "snip-watchdog": a check every period until the application's
// threads stop.
void snip_watchdog(platform::App& app);
// Starts "snip-watchdog" among the application's threads; false when the
// thread cannot start.
bool start_snip_watchdog(platform::App& app);
// The focus left the overlays now. After `delay`, on the main loop: cancels
// the session unless it saves or scrolls, its dialog closed less than a
// second before the loss (the window manager moved the focus, not the
// user), or another overlay has the focus; while every overlay is still
// hidden it looks again after another delay (at most ten looks), and while a
// pop-up of an overlay's page is open, until it closes. Any thread.
void cancel_snip_on_blur(platform::App& app, milliseconds delay);
// What the window-event handler calls on an overlay's focus loss: the look
// above, unless test mode or cancelOnBlur is off. Main thread.
void on_overlay_focus_lost(platform::App& app);

// ---- finish ------------------------------------------------------------

struct FinishCopy {
  std::string pngDataUrl;
  Rect rect;
  std::int64_t displayId = 0;
};
// A small picture the page drew over the selection (the captured pointer),
// placed at x, y inside it.
struct CopyPatch {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string pngDataUrl;
};
// A copy of a selection the page drew nothing over but the patch: the back
// end cuts it from the display's frozen pixels instead of the page encoding
// it. It ends like FinishCopy with the picture the page would have sent.
struct FinishCopyFrozen {
  Rect rect;
  std::int64_t displayId = 0;
  std::optional<CopyPatch> patch;
};
// A copy of a picture the back end has already coded as PNG (a scrolling
// capture): the bytes go to the clipboard and the sync queue as they are,
// with no data URL to make and decode again.
struct FinishCopyPng {
  std::vector<std::uint8_t> png;
  Rect rect;
  std::int64_t displayId = 0;
};
using FinishSaved = core::saving::SavedCapture;
struct FinishCancel {};
using FinishAction = std::variant<FinishCopy, FinishCopyFrozen, FinishCopyPng, FinishSaved, FinishCancel>;

// Ends the active session; false (nothing done) without one. Any thread;
// never with the snip state lock held.
bool finish_snip_session(SnipController& controller, platform::App& app, FinishAction action);

// The overlay closes whether or not a copy reached the clipboard, and a
// silent close reads as a copy made: a snip that ends without its copy says
// so in a message box (in the report only, in test mode) besides the log.
// Any thread; the box opens on the main loop.
void tell_user_snip_failed(std::string message);
inline constexpr std::string_view kCopyFailedMessage = "The snip could not be copied to the clipboard";
inline constexpr std::string_view kWatchdogMessage =
    "The snip stopped responding and was closed. Nothing was copied.";

// The capture's, the backdrops' and the cut's buffers stay for the next snip;
// until it comes they hold no pages (a 1080p snip keeps about 30 MB in them).
// Any thread.
void release_kept_buffer_pages();

// The buffer a copy cuts the selection into gives its pages back when a snip
// ends; this takes them again ahead of the copy (a 4K display's cut is 33 MB
// of fresh pages otherwise, some 25 ms). Any thread.
void warm_cut_buffer();

// The selection rect (relative to the display's corner) of a frozen
// display's pixels as RGBA, with the patch laid over it. Fails when the rect
// or the patch leaves the picture, or the patch cannot be decoded. out's
// buffer is reused.
std::expected<void, std::string> cut_frozen_selection(const platform::Backdrop& frame, const Rect& rect,
                                                      const std::optional<CopyPatch>& patch,
                                                      core::image_codec::RgbaImage& out);

// Appends each frozen screen to its display's history, keeping at most
// history_count entries per display.
void record_history(snip::SnipState& state, std::int64_t history_count);


}  // namespace tarvio::snip
