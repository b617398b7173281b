// SPDX-License-Identifier: MIT
// Process-wide switches of the snip session and the small state accessors.
#include "snip/snip.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "velmora/logging.hpp"
#include "platform/env.hpp"

namespace tarvio::snip {
namespace {

// Holds the process-wide timings and gives locked access to the snip state. The first timings()
// call reads the environment unless set_timings() stored values before it, and the result is kept.
// The state accessors return copies and hold the lock for one step only, so two calls in a row may
// see different sessions.
constexpr std::string_view kTarget = "tarvio_app_lib::snip";

std::mutex g_timings_mutex;
std::optional<Timings> g_timings;

// A missing or malformed value gives the fallback; "0" is well formed and gives a zero duration.
milliseconds env_millis(const char* name, milliseconds fallback) {
  const auto value = platform::env_value(name);
  if (!value) return fallback;
  auto parsed = parse_millis(*value);
  if (!parsed) return fallback;
  // Durations beyond the representable range saturate; deadlines cap later.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max());
  return milliseconds(static_cast<milliseconds::rep>(std::min(*parsed, kMax)));
}


}  // namespace

std::optional<std::uint64_t> parse_millis(std::string_view text) {
  // Only one sign is removed: "+5" is 5, "++5" fails in the loop, and "+" alone is empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed. 18446744073709551615
    // still passes; with a last digit of 6 the limit is one lower and the text is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Timings timings_from_env() {
  Timings t;
  t.reveal_timeout = env_millis("E2E_OVERLAY_REVEAL_MS", t.reveal_timeout);
  t.ignore_ready = platform::env_switch_on("E2E_OVERLAY_NO_READY");
  t.stale_after = env_millis("E2E_WATCHDOG_MS", t.stale_after);
  // A quarter of the maximum, so the multiplication by four cannot overflow. A stale limit of 200
  // ms gives an answer limit of 800 ms.
  constexpr auto kMost = milliseconds::max() / 4;
  t.answer_limit = t.stale_after > kMost ? milliseconds::max() : t.stale_after * 4;
  t.stall = platform::env_switch_on("E2E_WATCHDOG_STALL");
  t.frozen_wait = env_millis("E2E_FROZEN_WAIT_MS", t.frozen_wait);
  return t;
}

const Timings& timings() {
  std::lock_guard lock(g_timings_mutex);
  if (!g_timings) g_timings = timings_from_env();
  // The reference is used after the lock is released, so replacing the values while a session
  // reads them would be a data race.
  return *g_timings;
}

void set_timings(const Timings& values) {
  std::lock_guard lock(g_timings_mutex);
  g_timings = values;
}

Instant saturating_add(Instant now, milliseconds d) {
  // Measures the room left instead of adding first, since the sum itself could overflow. now must
  // not lie before the clock's epoch, or this subtraction overflows.
  const auto room = std::chrono::duration_cast<milliseconds>(Instant::max() - now);
  if (d >= room) return Instant::max();
  return now + d;
}

bool snip_session_active(GuardedSnipState& state) {
  std::lock_guard lock(state.mutex);
  return state.value.active;
}

std::shared_ptr<snip::ScrollSession> scroll_session(GuardedSnipState& state) {
  std::lock_guard lock(state.mutex);
  return state.value.scroll_session;
}

void set_scroll_mode(GuardedSnipState& state, bool on) {
  std::lock_guard lock(state.mutex);
  state.value.scrolling = on;
}

std::vector<std::string> overlay_labels(GuardedSnipState& state) {
  std::lock_guard lock(state.mutex);
  return state.value.overlay_labels;
}

void mark_overlay_ready(GuardedSnipState& state, const std::string& label) {
  std::lock_guard lock(state.mutex);
  auto& s = state.value;
  // Placed before the early return, so a repeated report still counts as a sign of life though its
  // label is listed once.
  note_page_alive(s);
  if (!s.active || std::ranges::find(s.ready_overlays, label) != s.ready_overlays.end()) return;
  s.ready_overlays.push_back(label);
}

bool overlay_reported_ready(GuardedSnipState& state, std::string_view label) {
  std::lock_guard lock(state.mutex);
  return std::ranges::find(state.value.ready_overlays, label) != state.value.ready_overlays.end();
}

}  // namespace tarvio::snip
