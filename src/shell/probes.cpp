// SPDX-License-Identifier: MIT
// Probes drive the running application the way a user would, for end-to-end
// tests and field diagnosis. Each runs once on its own thread.

#include "shell/probes.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "platform/utf8.hpp"

#include "platform/env.hpp"

namespace tarvio::shell::probes {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";
using std::chrono::milliseconds;

// An exact comparison: "true", "01" or "1 " leave the switch off, as does an unset variable.
bool is_one(const EnvReader& env, const char* name) {
  const auto value = env(name);
  return value && *value == "1";
}

// The result is a view into the caller's text, valid only as long as that text. The blanks are
// listed by hand, so the locale plays no part.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> read_number(std::string_view text) {
  // std::from_chars does not take a leading plus, so one is removed first; "+5" reads as 5, while
  // "++5" is refused by the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12px" stops at the p and gives nothing, and so does a
  // value outside the range of double.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps three states apart in the log: "None" means the window is missing or the query failed,
// which is not the same as false.
std::string_view tri(const std::optional<bool>& flag) {
  if (!flag) return "None";
  return *flag ? "Some(true)" : "Some(false)";
}

// Takes the first match in the order the host lists its windows. The prefix is tested before
// overlay_ready, so the host is asked only about overlays.
std::optional<std::string> find_ready_overlay(ProbeHost& host) {
  for (const auto& label : host.window_labels()) {
    if (label.size() >= 8 && label.starts_with("overlay-") && host.overlay_ready(label)) return label;
  }
  return std::nullopt;
}

}  // namespace

EnvReader process_env() {
  // The environment is read each time the reader is called, not when it is made.
  return [](const char* name) { return platform::env_value(name, platform::EnvText::Unicode); };
}

std::vector<Probe> e2e_probes_to_start(const EnvReader& env) {
  if (!is_one(env, "E2E")) return {};
  std::vector<Probe> out;
  // The order of this table is the order of the result: with E2E, E2E_SCROLL and E2E_PIN all "1",
  // the list is e2e_pin, then e2e_scroll.
  const std::pair<const char*, Probe> switches[] = {
      {"E2E_AUTOSNIP", Probe::e2e_autosnip},       {"E2E_PIN", Probe::e2e_pin},
      {"E2E_OPEN_SETTINGS", Probe::e2e_open_settings}, {"E2E_SYNC_PUSH", Probe::e2e_sync_push},
      {"E2E_SCROLL", Probe::e2e_scroll},
  };
  for (const auto& [name, probe] : switches) {
    if (is_one(env, name)) out.push_back(probe);
  }
  return out;
}

bool snip_probe_requested(const EnvReader& env) { return is_one(env, "SNIP_PROBE"); }

std::optional<std::string> ocr_probe_value(const EnvReader& env) { return env("OCR_PROBE"); }

// Splits at commas and gives up with the default rectangle at the first piece that is no number. "
// 5, 6,7 ,8" gives 5, 6, 7, 8; "1,2,3" ends with a count of 3 and falls back, and the empty text
// is one empty piece that fails at once.
OcrRect ocr_probe_rect(std::string_view value) {
  double numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto comma = value.find(',', start);
    const auto piece = trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const auto number = read_number(piece);
    // The count is tested before the store below, so a fifth number falls back instead of being
    // written past the array.
    if (!number || count == 4) return OcrRect{};
    numbers[count++] = *number;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 4) return OcrRect{};
  return OcrRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Doubled braces are literal ones for fmt; only the four numbers are filled in. The page looks for
// the stage every 100 ms and gives up after 101 looks, about 10 s. Then it presses at the start,
// moves through the midpoint (451, 21 for the default rectangle) to the end and releases. The OCR
// button is polled the same way until it exists and is not hidden, for about 5 s.
std::string ocr_drive_script(const OcrRect& r) {
  // fmt's "{}" is the shortest form that reads back: 2, not 2.0.
  return fmt::format(
      "(function(){{"
      "var r0={},r1={},r2={},r3={};"
      "var looks=0;"
      "function fire(el,type,x,y,buttons){{"
      "el.dispatchEvent(new MouseEvent(type,{{bubbles:true,button:0,buttons:buttons,clientX:x,clientY:y}}));}}"
      "function clickOcr(){{var misses=0;var t=setInterval(function(){{"
      "var b=document.querySelector('[data-action=\"ocr\"]');"
      "if(b&&!b.hidden){{clearInterval(t);b.click();return;}}"
      "misses++;if(misses>50)clearInterval(t);}},100);}}"
      "var t=setInterval(function(){{"
      "var stage=document.getElementById('stage');"
      "if(!stage){{looks++;if(looks>100)clearInterval(t);return;}}"
      "clearInterval(t);"
      "fire(stage,'mousedown',r0,r1,1);"
      "fire(stage,'mousemove',(r0+r2)/2,(r1+r3)/2,1);"
      "fire(stage,'mousemove',r2,r3,1);"
      "fire(stage,'mouseup',r2,r3,0);"
      "clickOcr();}},100);}})();",
      r.r0, r.r1, r.r2, r.r3);
}

void e2e_autosnip(ProbeHost& host) {
  host.sleep_for(milliseconds(500));
  host.dispatch("snip");
}

void e2e_pin_probe(ProbeHost& host) {
  host.sleep_for(milliseconds(700));
  host.dispatch("pin");
}

void e2e_open_settings_probe(ProbeHost& host) {
  host.sleep_for(milliseconds(300));
  host.show_settings_window();
}

void e2e_sync_push_probe(ProbeHost& host) {
  host.sleep_for(milliseconds(1200));
  // Just the first four bytes of the PNG signature: this exercises the queue with a named entry,
  // not a picture that can be decoded.
  host.enqueue_capture_sync("e2e-sync-probe.png", {0x89, 'P', 'N', 'G'});
}

void e2e_scroll_probe(ProbeHost& host) {
  host.sleep_for(milliseconds(800));
  host.dispatch("snip");
  // The snip session gets five seconds to become active, polled every 50 ms. When time runs out
  // the probe still tries to start the capture, and a refusal is then reported as an event.
  const auto deadline = host.now() + milliseconds(5000);
  while (!host.snip_session_active() && host.now() < deadline) host.sleep_for(milliseconds(50));
  // With no display listed, id 1 is tried.
  const std::int64_t display = host.first_display_id().value_or(1);
  if (!host.start_scroll_capture(ScrollRect{10, 10, 320, 320}, display)) host.report({{"event", "scroll-start-failed"}});
}

void snip_probe(ProbeHost& host) {
  host.sleep_for(milliseconds(900));
  host.dispatch("snip");
  host.sleep_for(milliseconds(3000));
  // The task holds host by reference and may run after this function has returned, so the host
  // must outlive it.
  host.post_to_main([&host] { snip_probe_window_state(host); });
}

void snip_probe_window_state(ProbeHost& host) {
  std::string overlays = "[";
  for (const auto& label : host.window_labels()) {
    if (label.size() < 8 || !label.starts_with("overlay-")) continue;
    // Longer than the opening bracket means an entry is already there, so a separator is due. One
    // overlay gives [("overlay-1", Some(true), Some(false))].
    if (overlays.size() > 1) overlays += ", ";
    overlays += fmt::format("(\"{}\", {}, {})", label, tri(host.window_visible(label)), tri(host.window_focused(label)));
  }
  overlays += "]";
  velmora::logging::info(kTarget, "SNIP_PROBE window state",
                         {{"settings_visible", tri(host.window_visible("settings"))},
                          {"notice_visible", tri(host.window_visible("permission-notice"))},
                          {"permission_granted", true},
                          {"overlays", overlays}});
}

void ocr_probe(ProbeHost& host, std::string_view value) {
  const OcrRect rect = ocr_probe_rect(value);
  velmora::logging::info(kTarget, "OCR_PROBE: driving selection + OCR click",
                         {{"rect", fmt::format("[{}, {}, {}, {}]", rect.r0, rect.r1, rect.r2, rect.r3)}});
  host.sleep_for(milliseconds(1200));
  host.dispatch("snip");
  const auto deadline = host.now() + milliseconds(15000);
  // Looks once before any sleep, so an overlay that is already ready costs no wait. After that it
  // looks every 100 ms until 15 s have passed since the dispatch.
  std::optional<std::string> overlay = find_ready_overlay(host);
  while (!overlay && host.now() < deadline) {
    host.sleep_for(milliseconds(100));
    overlay = find_ready_overlay(host);
  }
  if (!overlay) {
    velmora::logging::error(kTarget, "OCR_PROBE: overlay window never appeared");
    return;
  }
  velmora::logging::info(kTarget, "OCR_PROBE: overlay found, click OCR", {{"label", *overlay}});
  host.eval(*overlay, ocr_drive_script(rect));
  // Longer than the script's own two waits together, about 15 s at worst, so the cancel below does
  // not cut its clicks short.
  host.sleep_for(milliseconds(20000));
  host.eval(*overlay, kOcrCancelScript);
  velmora::logging::info(kTarget, "OCR_PROBE: done");
}

// Runs the probe on the calling thread and returns when it has finished, sleeps included. A new
// enum value needs its own case here, and its switch in e2e_probes_to_start.
void run_probe(Probe probe, ProbeHost& host) {
  switch (probe) {
    case Probe::e2e_autosnip: return e2e_autosnip(host);
    case Probe::e2e_pin: return e2e_pin_probe(host);
    case Probe::e2e_open_settings: return e2e_open_settings_probe(host);
    case Probe::e2e_sync_push: return e2e_sync_push_probe(host);
    case Probe::e2e_scroll: return e2e_scroll_probe(host);
  }
}

}  // namespace tarvio::shell::probes
