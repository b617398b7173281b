// SPDX-License-Identifier: MIT
#include "platform/env.hpp"
#include "snip/snip_commands.hpp"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/clipboard.hpp"
#include "platform/pointer.hpp"
#include "core/e2e_report.hpp"
#include "core/frozen_pictures.hpp"
#include "core/image_data.hpp"
#include "snip/permission_notice.hpp"
#include "snip/uia_command.hpp"

namespace tarvio::snip {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using core::commands::ArgValue;
constexpr std::string_view kTarget = "tarvio_app_lib::snip_commands";
// Used by the frozen-screen wait alone, which so logs under the same target as the session's
// finish; the other lines logged here go to kTarget.
constexpr std::string_view kSnipTarget = "tarvio_app_lib::snip";

snip::SnipController& controller_of(platform::App& app) {
  return *app.states().state<snip::SnipStateHolder>().controller;
}

// An argument that holds anything but JSON reads as null, so callers treat an absent argument and
// an explicit null alike.
json optional_value(const ArgValue& arg) {
  if (const auto* value = std::get_if<json>(&arg)) return *value;
  return nullptr;
}

// The ordered type keeps members in the order they are set here.
ojson rect_json(const snip::Rect& r) {
  ojson out = ojson::object();
  out["x"] = r.x;
  out["y"] = r.y;
  out["width"] = r.width;
  out["height"] = r.height;
  return out;
}

// Reports bad input by throwing, not by a returned fault: a missing member or a non-number raises
// a nlohmann exception. A fractional number is cut towards zero, so 10.7 becomes 10.
snip::Rect rect_from(const json& value) {
  return {value.at("x").get<std::int64_t>(), value.at("y").get<std::int64_t>(), value.at("width").get<std::int64_t>(),
          value.at("height").get<std::int64_t>()};
}

// Empty for a missing value or one that is not text.
std::string text_field(const json& detail, const char* key) {
  if (!detail.is_object()) return {};
  auto found = detail.find(key);
  return found != detail.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// -1 for a missing value, a non-integer or an unsigned value beyond i64.
std::int64_t timing_field(const json& detail, const char* key) {
  if (!detail.is_object()) return -1;
  auto found = detail.find(key);
  if (found == detail.end()) return -1;
  // Tested first because is_number_integer also holds for unsigned values, and the parser stores a
  // plain 12 as unsigned. Without this branch 9223372036854775808 would be read as a negative
  // time.
  if (found->is_number_unsigned()) {
    auto raw = found->get<std::uint64_t>();
    return raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1
                                                                                      : static_cast<std::int64_t>(raw);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return -1;
}

std::string probe_fault(std::string_view reason) {
  return fmt::format("invalid args `probe` for command `snip_finish_copy`: {}", reason);
}

// Goes by the stored type, not the value: 1.0 is a float and fails. 9223372036854775807 passes and
// 9223372036854775808 does not.
bool is_i64(const json& v) {
  return v.is_number_integer() &&
         (!v.is_number_unsigned() ||
          v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// The copy's pixel probe: checked for shape, then dropped.
std::optional<std::string> check_probe(const json& probe) {
  // Presence of all four members is settled before any type is looked at, so the at() calls below
  // cannot throw for a missing one. A probe that is not an object contains nothing and is reported
  // as missing `x`.
  for (const char* key : {"x", "y", "before", "after"}) {
    if (!probe.contains(key)) return probe_fault(fmt::format("missing field `{}`", key));
  }
  for (const char* key : {"x", "y"}) {
    if (!is_i64(probe.at(key))) return probe_fault(fmt::format("invalid type for `{}`, expected i64", key));
  }
  for (const char* key : {"before", "after"}) {
    const auto& list = probe.at(key);
    if (!list.is_array()) return probe_fault("invalid type, expected an array of length 4");
    if (list.size() != 4) return probe_fault(fmt::format("invalid length {}, expected an array of length 4", list.size()));
    // Entries need only be 64-bit integers; no smaller range is enforced, so 300 passes.
    for (const auto& item : list) {
      if (!is_i64(item)) return probe_fault("invalid type, expected an array of length 4");
    }
  }
  return std::nullopt;
}

// The frozen copy's optional patch: {x, y, pngDataUrl}, x and y integers.
std::expected<std::optional<snip::CopyPatch>, std::string> read_patch(const json& value) {
  const auto fault = [](std::string_view reason) {
    return std::unexpected(fmt::format("invalid args `patch` for command `snip_finish_copy_frozen`: {}", reason));
  };
  // Null is a success that holds an empty optional, which the finish takes as a cut with nothing
  // drawn over it. A fault is the other arm, and the command returns it as its error.
  if (value.is_null()) return std::optional<snip::CopyPatch>{};
  for (const char* key : {"x", "y", "pngDataUrl"}) {
    if (!value.contains(key)) return fault(fmt::format("missing field `{}`", key));
  }
  for (const char* key : {"x", "y"}) {
    if (!is_i64(value.at(key))) return fault(fmt::format("invalid type for `{}`, expected i64", key));
  }
  if (!value.at("pngDataUrl").is_string()) return fault("invalid type for `pngDataUrl`, expected a string");
  // Only the shape has been checked so far. Decoding the picture, and the test that it fits inside
  // the selection, come later in cut_frozen_selection.
  return std::optional{snip::CopyPatch{value.at("x").get<std::int64_t>(), value.at("y").get<std::int64_t>(),
                                       value.at("pngDataUrl").get<std::string>()}};
}

// A point as {x, y} or [x, y]; nothing for null or absent.
std::expected<std::optional<std::pair<double, double>>, std::string> read_point(const json& value) {
  const auto fault = [](std::string_view reason) {
    return std::unexpected(
        fmt::format("invalid args `point` for command `snip_list_automation_elements`: {}", reason));
  };
  if (value.is_null()) return std::optional<std::pair<double, double>>{};
  if (value.is_array()) {
    if (value.size() != 2) return fault(fmt::format("invalid length {}, expected 2 numbers", value.size()));
    // Integers and floats are both accepted and widened to double, so [3, 4.5] gives 3.0 and 4.5.
    if (!value[0].is_number() || !value[1].is_number()) return fault("invalid type, expected f64");
    return std::optional{std::pair{value[0].get<double>(), value[1].get<double>()}};
  }
  if (value.is_object()) {
    auto x = value.find("x"), y = value.find("y");
    if (x == value.end()) return fault("missing field `x`");
    if (y == value.end()) return fault("missing field `y`");
    if (!x->is_number() || !y->is_number()) return fault("invalid type, expected f64");
    return std::optional{std::pair{x->get<double>(), y->get<double>()}};
  }
  return fault("invalid type, expected struct Point");
}

}  // namespace

std::optional<snip::FrozenScreen> wait_frozen_screen(snip::SnipController& controller,
                                                           std::int64_t display_id, std::chrono::milliseconds limit) {
  // Held from the first look at frozen_ready to the copy of the screen, except while the wait
  // below sleeps. Releasing it there lets another thread change the state and signal.
  std::unique_lock lock(controller.state->mutex);
  // A plain sum could overflow when the limit is very large, leaving no usable deadline.
  const auto deadline = snip::saturating_add(snip::Clock::now(), limit);
  auto& s = controller.state->value;
  // The flag is tested again after each wake, since a condition variable may wake without cause.
  // It is also tested before the deadline, so a capture that ends just in time still counts.
  while (!s.frozen_ready) {
    if (snip::Clock::now() >= deadline) {
      velmora::logging::warn(kSnipTarget, "snip: frozen screen wait timed out",
                             {{"display_id", display_id}, {"waitedMs", limit.count()}});
      // Leaves the loop, not the function: a screen of this display that is already in the list is
      // still returned after a timeout.
      break;
    }
    controller.frozen_signal->wait_until(lock, deadline);
  }
  for (const auto& screen : s.frozen_screens) {
    if (screen.displayId != display_id) continue;
    // Needs the lock that is still held here. It runs only when the display is found, so a fetch
    // that finds nothing is not noted.
    snip::note_page_alive(s);
    // The copy is made before the lock is released, so it stays usable when a finish clears the
    // list right after.
    return screen;
  }
  return std::nullopt;
}

std::optional<std::string> load_history_image(snip::SnipController& controller, std::int64_t display_id,
                                              std::int64_t index) {
  core::Png entry;
  {
    // Only the entry's handle is copied under the lock. Waiting for its bytes in here would stall
    // the main thread, which takes this lock for every heartbeat.
    std::lock_guard lock(controller.state->mutex);
    const auto& history = controller.state->value.history;
    // Uses find so that asking for an unknown display adds no empty list. Recording appends at the
    // back and drops from the front, so index 0 is the oldest: with three entries 2 is the newest,
    // and 3 or -1 counts as missing.
    if (auto found = history.find(display_id);
        found != history.end() && index >= 0 && index < static_cast<std::int64_t>(found->second.size())) {
      entry = found->second[static_cast<std::size_t>(index)];
    }
  }
  // The newest entry's PNG may still be being coded; this runs on the pool.
  const auto bytes = entry ? entry->wait() : nullptr;
  // An entry that was not found and one whose wait yields no bytes end the same way, with one
  // warning and no picture.
  if (!bytes) {
    velmora::logging::warn(kTarget, "snip: history image missing", {{"displayId", display_id}, {"index", index}});
    return std::nullopt;
  }
  auto url = core::image_data::png_data_url(*bytes);
  // The logged size is the length of the data URL, not of the PNG. Base64 takes four characters
  // for three bytes, so a PNG of 3,000,000 bytes shows as a little over 4,000,000.
  velmora::logging::info(kTarget, "snip: history image fetched",
                         {{"displayId", display_id}, {"index", index}, {"bytes", url.size()}});
  return url;
}

ojson frozen_screen_json(const snip::FrozenScreen& f) {
  ojson out = ojson::object();
  out["displayId"] = f.displayId;
  out["bounds"] = rect_json({f.x, f.y, f.width, f.height});
  out["scaleFactor"] = f.scaleFactor;
  ojson physical = ojson::object();
  physical["width"] = f.physicalWidth;
  physical["height"] = f.physicalHeight;
  out["physical"] = std::move(physical);
  // The picture itself comes from the asset scheme: a few megabytes of
  // Base64 through the page bridge took longer than capturing and encoding.
  out["pngDataUrl"] = core::frozen_pictures::url_for(f.session, f.displayId);
  out["language"] = f.language;
  ojson windows = ojson::array();
  for (const auto& r : f.windowRects) windows.push_back(rect_json(r));
  out["windowRects"] = std::move(windows);
  // An absent region is written as null instead of being left out, and so is an absent cursor
  // below, so the page finds the same members in each answer.
  out["lastRegion"] = f.lastRegion ? rect_json(*f.lastRegion) : ojson(nullptr);
  out["historyCount"] = f.historyCount;
  if (f.cursor) {
    ojson cursor = ojson::object();
    cursor["x"] = f.cursor->x;
    cursor["y"] = f.cursor->y;
    out["cursor"] = std::move(cursor);
  } else {
    out["cursor"] = nullptr;
  }
  out["ocrEnabled"] = f.ocrEnabled;
  out["frameShot"] = f.frameShot;
  out["frameShotFrame"] = f.frameShotFrame;
  return out;
}

// For example 2.5 gives 3, -2.5 gives -3 and 1e300 gives the largest 64-bit value.
std::int64_t round_delta(double value) {
  // Not-a-number fails both range tests below and would reach the cast, whose result is then
  // undefined.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  // The literal is 2^63, which a double holds exactly. The largest 64-bit integer is one less and
  // has no double of its own, so the test must be >= to keep 2^63 itself away from the cast.
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::int32_t cursor_target(std::int32_t from, std::int64_t delta) {
  // A delta of any size (the page may send 1e300) stops at the edge of the
  // coordinate range instead of overflowing or wrapping to the other side.
  constexpr std::int64_t kMost = std::int64_t{1} << 32;
  // The first clamp keeps the sum well inside 64 bits. Its bound of 2^32 exceeds the whole span of
  // 32-bit coordinates, so it never shortens a move that could end in range. From 100 with the
  // largest delta the sum is 4294967396, which the second clamp turns into 2147483647.
  const std::int64_t target = std::int64_t{from} + std::clamp(delta, -kMost, kMost);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The frozen pixels go to the asking window's page before the answer does,
// under the name the answer gives ("pixels"), once; the page paints from
// them without decoding the PNG, which stays its way when they are not
// there.
bool share_frozen_pixels(core::commands::Call& call, const snip::FrozenScreen& screen, ojson& answer) {
  // Set before the checks, so that each early return leaves the member present and null.
  answer["pixels"] = nullptr;
  // Also the case when a page asks again after a successful hand-over: the session has dropped its
  // pixels by then, and the page falls back to the PNG.
  if (!screen.pixels) return false;
  auto window = call.app.window(call.window_label);
  if (!window) return false;
  // Session 7 and display 2 give "frozen-7-2", so a later session's pixels for the same display
  // get another name.
  const auto name = fmt::format("frozen-{}-{}", screen.session, screen.displayId);
  if (auto shared = window->share_pixels(name, screen.pixels); !shared) {
    velmora::logging::warn(kTarget, "snip: frozen pixels not shared",
                           {{"displayId", screen.displayId}, {"err", shared.error().message}});
    return false;
  }
  answer["pixels"] = name;
  return true;
}

// Handed over, the pixels are the page's: the session lets go of them, so
// that they live no longer than the page needs them.
void let_go_of_pixels(snip::SnipController& controller, const snip::FrozenScreen& handed) {
  // The lock was free during the hand-over, so the session may have ended or a new one begun
  // meanwhile. Matching both session and display leaves a newer session's pixels alone; a cleared
  // list makes this a no-op.
  std::lock_guard lock(controller.state->mutex);
  for (auto& screen : controller.state->value.frozen_screens) {
    if (screen.session == handed.session && screen.displayId == handed.displayId) screen.pixels.reset();
  }
}

}  // namespace

namespace handlers {

Answer snip_get_frozen(Call& call) {
  // Arguments are read by position and type; at() and std::get throw when either does not match.
  const auto id = std::get<std::int64_t>(call.args.at(0));
  const auto asked = snip::Clock::now();
  auto screen = wait_frozen_screen(controller_of(call.app), id, snip::timings().frozen_wait);
  // Null covers both a timeout without a picture and a display that was not captured.
  if (!screen) return nullptr;
  auto answer = frozen_screen_json(*screen);
  const bool shared = share_frozen_pixels(call, *screen, answer);
  // Must follow the sharing and depend on its success: after a failed hand-over the session keeps
  // the pixels for another request.
  if (shared) let_go_of_pixels(controller_of(call.app), *screen);
  // The bench's split of the reveal reads this line's time.
  velmora::logging::info(kTarget, "snip: frozen screen handed over",
                         {{"displayId", id},
                          {"waitedMs", std::chrono::duration_cast<std::chrono::milliseconds>(snip::Clock::now() - asked).count()},
                          {"pngCoded", screen->png && screen->png->done()},
                          {"pixelsShared", shared}});
  return answer;
}

Answer snip_get_history_image(Call& call) {
  auto entry = load_history_image(controller_of(call.app), std::get<std::int64_t>(call.args.at(0)),
                                  std::get<std::int64_t>(call.args.at(1)));
  if (!entry) return nullptr;
  return *entry;
}

Answer snip_move_cursor(Call& call) {
  // The arguments are offsets, so without a current position there is nothing to add them to and
  // the pointer stays put.
  auto position = call.app.cursor_position();
  if (!position) return nullptr;
  // Each call is rounded by itself and no fraction is carried over: from 100, an offset of -2.5
  // leads to 97, while 0.4 does not move the pointer however often it is sent.
  const auto x = cursor_target(position->x, round_delta(std::get<double>(call.args.at(0))));
  const auto y = cursor_target(position->y, round_delta(std::get<double>(call.args.at(1))));
  (void)platform::warp_pointer(x, y);
  return nullptr;
}

Answer snip_copy_color(Call& call) {
  if (!call.setup_done) return nullptr;
  const auto& text = std::get<std::string>(call.args.at(0));
  // A failed write is logged only; the page gets null either way.
  if (auto written = platform::create_clipboard()->write_text(text); !written) {
    velmora::logging::error(kTarget, "copy color failed", {{"err", written.error().message}});
  }
  core::e2e_report::append({{"event", "color-copied"}, {"text", text}});
  return nullptr;
}

Answer snip_debug_event(Call& call) {
  // Any event from the page doubles as a sign of life. Only this step needs setup to be done; the
  // event itself is recorded before that too.
  if (call.setup_done) snip::snip_renderer_heartbeat(controller_of(call.app));
  const auto& name = std::get<std::string>(call.args.at(0));
  json detail = optional_value(call.args.at(1));
  // An unset variable and one set to nothing both select the log. Otherwise the event goes to the
  // report and not to the log.
  if (!platform::env_value("E2E_REPORT").value_or("").empty()) {
    core::e2e_report::append({{"event", "renderer-input"}, {"name", name}, {"detail", detail}});
  } else {
    velmora::logging::info(kTarget, "renderer-event", {{"event", name}, {"detail", detail.dump()}});
  }
  return nullptr;
}

Answer snip_overlay_ready(Call& call) {
  if (!call.setup_done) return nullptr;
  const auto id = std::get<std::int64_t>(call.args.at(0));
  const json detail = optional_value(call.args.at(1));
  // Absent timings are logged as -1 and absent texts as empty, so the line has the same fields
  // whatever the page sent. The report below gets the detail unaltered.
  velmora::logging::info(kTarget, "snip overlay ready",
                         {{"displayId", id},
                          {"fetchMs", timing_field(detail, "fetchMs")},
                          {"decodeMs", timing_field(detail, "decodeMs")},
                          {"paintMs", timing_field(detail, "paintMs")},
                          {"source", text_field(detail, "source")},
                          {"firstFrame", text_field(detail, "firstFrame")}});
  core::e2e_report::append({{"event", "overlay-ready"}, {"displayId", id}, {"detail", detail}});
  // The same label serves the ready mark, the window lookup and the reveal, so display 2 is
  // "overlay-2" in all three.
  const auto label = fmt::format("overlay-{}", id);
  snip::mark_overlay_ready(*controller_of(call.app).state, label);
  // What the user typed or clicked before the page ran goes to it now.
  if (auto window = call.app.window(label)) (void)window->accept_input();
  // Comes after the ready mark and the input hand-over, so this setting holds back only the
  // reveal. It also returns before take_overlay_reveal, leaving that claim untouched.
  if (snip::timings().ignore_ready) return nullptr;
  if (snip::take_overlay_reveal(label)) snip::reveal_overlay(call.app, label, snip::RevealReason::Ready);
  return nullptr;
}

Answer snip_renderer_heartbeat(Call& call) {
  // The qualifier matters: this handler has the same name and would hide the session's function.
  snip::snip_renderer_heartbeat(controller_of(call.app));
  return nullptr;
}

Answer snip_finish_copy(Call& call) {
  // Checked ahead of setup and before the session is touched, so a malformed probe gets an error
  // and leaves the session running. An absent probe skips the check.
  if (const auto* probe = std::get_if<json>(&call.args.at(3))) {
    if (auto fault = check_probe(*probe)) return std::unexpected(*fault);
  }
  if (!call.setup_done) return nullptr;
  // Braced members are evaluated in order and before the finish is called, so a rectangle that
  // makes rect_from throw does not end the session.
  snip::FinishCopy copy{std::get<std::string>(call.args.at(0)), rect_from(std::get<json>(call.args.at(1))),
                        std::get<std::int64_t>(call.args.at(2))};
  // The result is dropped: false means the session had already ended, as with a second Ctrl+C, and
  // that is no error to the page. A picture that cannot be decoded is told to the user by the
  // finish, not through this answer.
  snip::finish_snip_session(controller_of(call.app), call.app, std::move(copy));
  return nullptr;
}

Answer snip_finish_copy_frozen(Call& call) {
  // A malformed patch is refused here, while the session can still go on. One that fails to decode
  // or fit is found only by the finish, which ends the session all the same.
  auto patch = read_patch(optional_value(call.args.at(2)));
  if (!patch) return std::unexpected(patch.error());
  if (!call.setup_done) return nullptr;
  // The rectangle counts in pixels of the frozen picture and must lie wholly inside it: 100 wide
  // at x 1900 of a 1920 wide picture is refused by the cut, not trimmed.
  snip::FinishCopyFrozen copy{rect_from(std::get<json>(call.args.at(0))), std::get<std::int64_t>(call.args.at(1)),
                              std::move(*patch)};
  snip::finish_snip_session(controller_of(call.app), call.app, std::move(copy));
  return nullptr;
}

Answer snip_finish_cancel(Call& call) {
  if (!call.setup_done) return nullptr;
  // Closes the same windows as a copy, but leaves the last region and the history unchanged.
  snip::finish_snip_session(controller_of(call.app), call.app, snip::FinishCancel{});
  return nullptr;
}

Answer snip_list_automation_elements(Call& call) {
  const auto id = std::get<std::int64_t>(call.args.at(0));
  // Tested before the point, so when both arguments are bad the page hears about the display.
  if (id < 0) {
    return std::unexpected(fmt::format(
        "invalid args `displayId` for command `snip_list_automation_elements`: invalid value: integer `{}`, expected u32",
        id));
  }
  // A parsed object keeps just one of two equal members, so {"x":1,"x":2,"y":3} would look well
  // formed to read_point. The repeats are therefore looked up in the list that came with the call.
  if (auto field = snip::repeated_point_field(call.duplicate_keys)) {
    return std::unexpected(fmt::format(
        "invalid args `point` for command `snip_list_automation_elements`: duplicate field `{}`", *field));
  }
  auto point = read_point(optional_value(call.args.at(1)));
  if (!point) return std::unexpected(point.error());
  // An absent point is passed on as an empty optional, not replaced by a default position.
  return snip::list_automation_elements(*controller_of(call.app).state, id, *point,
                                        snip::program_element_backends());
}

Answer permission_notice_open_settings(Call& call) {
  // The page is told no outcome; the answer is null, as it is for the dismissal below.
  snip::permission_notice::open_settings(call.app);
  return nullptr;
}

Answer permission_notice_dismiss(Call& call) {
  snip::permission_notice::dismiss(call.app);
  return nullptr;
}

}  // namespace handlers
}  // namespace tarvio::snip
