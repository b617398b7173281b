// SPDX-License-Identifier: MIT
// The one way a session ends: copy, save or cancel. The copy's decode, encode,
// sync hand-over and clipboard write run under the snip state lock (the
// outbox write happens on the sync engine's own thread); windows are
// destroyed after it is released.
#include <utility>

#include "velmora/logging.hpp"
#include "platform/clipboard.hpp"
#include "core/config.hpp"
#include "core/save_path.hpp"
#include "snip/snip.hpp"
#include "snip/uia_helper_client.hpp"
#include "core/image_data.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"

namespace tarvio::snip {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib::snip";

core::config::Settings settings_of(platform::App& app) {
  return core::config::settings_snapshot(app.states().state<core::state::AppState>());
}

void reset_scroll_session(snip::ScrollSession& scroll) {
  // The scrolling capture keeps its stop requests and results here; until it
  // is in the build the session holds nothing to reset.
  std::lock_guard lock(scroll.mutex);
}

void finish_copy(platform::App& app, snip::SnipState& s, const FinishCopy& copy) {
  s.last_region[copy.displayId] = copy.rect;
  record_history(s, settings_of(app).behavior.historyCount);
  auto image = core::image_data::decode_png_data_url(copy.pngDataUrl);
  if (!image) {
    velmora::logging::error(kTarget, "decode png data url failed", {{"err", image.error()}});
  } else {
    // The engine refuses uploads while sync is off; the encoding is skipped
    // then, as it would only be thrown away.
    if (const auto settings = settings_of(app); settings.sync.enabled) {
      const auto name = core::save_path::capture_file_name(settings.output.namingTemplate);
      if (auto png = core::image_data::encode_png(*image)) {
        core::upload_queue::enqueue_capture_sync(app, name, std::move(*png));
      }
    }
    auto clipboard = platform::create_clipboard();
    auto written = core::image_data::copy_image_to_clipboard(*clipboard, *image);
    if (!written) {
      velmora::logging::error(kTarget, "clipboard image write failed", {{"err", written.error()}});
    } else if (!*written) {
      velmora::logging::error(kTarget, "clipboard image write produced empty image");
    } else {
      s.last_capture = snip::LastCapture{copy.rect, copy.displayId};
    }
  }
  velmora::logging::info(kTarget, "snip finish", {{"kind", "copy"}, {"display_id", copy.displayId}});
}

void act(platform::App& app, snip::SnipState& s, const FinishAction& action) {
  if (const auto* copy = std::get_if<FinishCopy>(&action)) {
    finish_copy(app, s, *copy);
  } else if (const auto* saved = std::get_if<FinishSaved>(&action)) {
    s.last_region[saved->displayId] = saved->rect;
    record_history(s, settings_of(app).behavior.historyCount);
    velmora::logging::info(kTarget, "snip finish", {{"kind", "save"}, {"display_id", saved->displayId}});
  } else {
    velmora::logging::info(kTarget, "snip finish", {{"kind", "cancel"}});
  }
}

}  // namespace

void record_history(snip::SnipState& s, std::int64_t history_count) {
  if (history_count <= 0 || s.frozen_screens.empty()) return;
  const auto cap = static_cast<std::size_t>(history_count);
  for (const auto& screen : s.frozen_screens) {
    auto& list = s.history[screen.displayId];
    list.push_back(screen.pngDataUrl);
    if (list.size() > cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap));
  }
}

void finish_snip_session(SnipController& controller, platform::App& app, FinishAction action) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(controller.state->mutex);
    auto& s = controller.state->value;
    if (!s.active) return;
    s.active = false;
    s.heartbeat.reset();
    s.scrolling = false;
    reset_scroll_session(*s.scroll_session);
    shutdown_uia_helper();
    switch_screen_reader_off_if_marked();
    act(app, s, action);
    labels = std::exchange(s.overlay_labels, {});
    s.frozen_screens.clear();
  }
  for (const auto& label : labels) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
  for (const char* label : {"scroll-hud", "scroll-shade"}) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
}

}  // namespace tarvio::snip
