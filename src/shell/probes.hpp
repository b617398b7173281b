// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/geometry.hpp"

namespace tarvio::shell::probes {

// The probes that end-to-end runs switch on through the environment.
enum class Probe { e2e_autosnip, e2e_pin, e2e_open_settings, e2e_sync_push, e2e_scroll };

// A variable's value; nothing when it is unset or not valid UTF-8 (which
// counts as unset everywhere here).
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
EnvReader process_env();

// Only in test mode (E2E exactly "1"): every switch that is exactly "1", in
// the order the set-up function starts them.
std::vector<Probe> e2e_probes_to_start(const EnvReader& env);
// SNIP_PROBE exactly "1", test mode or not.
bool snip_probe_requested(const EnvReader& env);
// OCR_PROBE's value when set (the empty text included), test mode or not.
std::optional<std::string> ocr_probe_value(const EnvReader& env);

// The selection dragged by the OCR probe, overlay client coordinates: from
// (r0, r1) to (r2, r3).
struct OcrRect {
  double r0 = 2, r1 = 2, r2 = 900, r3 = 40;
  bool operator==(const OcrRect&) const = default;
};
// Four comma-separated numbers, each trimmed; anything else gives 2,2,900,40.
OcrRect ocr_probe_rect(std::string_view value);
// The page script that drags the selection and clicks the OCR button.
std::string ocr_drive_script(const OcrRect& rect);
inline constexpr std::string_view kOcrCancelScript = "window.snipApi && window.snipApi.finishCancel();";

using ScrollRect = platform::Rect;

// What the probes reach. Each probe runs on its own thread; the window
// queries are answered on the main thread by the framework.
class ProbeHost {
 public:
  virtual ~ProbeHost() = default;
  virtual void dispatch(std::string_view action) = 0;
  virtual void show_settings_window() = 0;
  virtual void enqueue_capture_sync(std::string name, std::vector<std::uint8_t> bytes) = 0;
  virtual bool snip_session_active() = 0;
  // The id of the first display of list_monitors, nothing when there is none.
  virtual std::optional<std::int64_t> first_display_id() = 0;
  virtual bool start_scroll_capture(const ScrollRect& rect, std::int64_t display_id) = 0;
  virtual void report(const nlohmann::json& event) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // True once the page of the overlay window label sent its ready report in
  // the active snip session.
  virtual bool overlay_ready(std::string_view label) = 0;
  // Nothing when the window is missing or the query fails.
  virtual std::optional<bool> window_visible(std::string_view label) = 0;
  virtual std::optional<bool> window_focused(std::string_view label) = 0;
  // Failures are dropped by the probes, so these answer nothing.
  virtual void eval(std::string_view label, std::string_view script) = 0;
  virtual void post_to_main(std::function<void()> fn) = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

void e2e_autosnip(ProbeHost& host);
void e2e_pin_probe(ProbeHost& host);
void e2e_open_settings_probe(ProbeHost& host);
void e2e_sync_push_probe(ProbeHost& host);
void e2e_scroll_probe(ProbeHost& host);
void snip_probe(ProbeHost& host);
// Main thread: logs which windows are visible and focused.
void snip_probe_window_state(ProbeHost& host);
// Starts a snip, waits for an overlay whose page reported ready (a script run
// before the page has loaded is lost with the old document), then drags the
// selection and clicks the OCR button.
void ocr_probe(ProbeHost& host, std::string_view value);

// Body of a probe from the set-up function's list.
void run_probe(Probe probe, ProbeHost& host);

}  // namespace tarvio::shell::probes
