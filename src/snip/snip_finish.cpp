// SPDX-License-Identifier: MIT
// The one way a session ends: copy, save or cancel. The copy's picture is
// decoded first; its encode, sync hand-over and clipboard write run under the
// snip state lock (the outbox write happens on the sync engine's own thread);
// windows are destroyed after it is released.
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

// The copy's clipboard write. One encoding serves both: a capture uploaded
// by sync is byte for byte what the clipboard offers. The engine refuses
// uploads while sync is off, so it is not asked then. false: no pixels.
std::expected<bool, std::string> copy_and_offer_to_sync(platform::App& app, const core::image_data::RgbaImage& image) {
  auto png = core::image_data::clipboard_png(image);
  if (!png) return std::unexpected(png.error());
  if (png->empty()) return false;
  if (const auto settings = settings_of(app); settings.sync.enabled) {
    core::upload_queue::enqueue_capture_sync(app, core::save_path::capture_file_name(settings.output.namingTemplate),
                                             *png);
  }
  if (auto written = platform::create_clipboard()->write_png(std::move(*png)); !written) {
    return std::unexpected(written.error().message);
  }
  return true;
}

using Decoded = std::expected<core::image_codec::RgbaImage, std::string>;

void finish_copy(platform::App& app, snip::SnipState& s, const FinishCopy& copy, const Decoded& image) {
  s.last_region[copy.displayId] = copy.rect;
  record_history(s, settings_of(app).behavior.historyCount);
  if (!image) {
    velmora::logging::error(kTarget, "decode png data url failed", {{"err", image.error()}});
  } else {
    auto written = copy_and_offer_to_sync(app, *image);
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

void act(platform::App& app, snip::SnipState& s, const FinishAction& action, const Decoded& copied) {
  if (const auto* copy = std::get_if<FinishCopy>(&action)) {
    finish_copy(app, s, *copy, copied);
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

bool finish_snip_session(SnipController& controller, platform::App& app, FinishAction action) {
  // The copied picture is decoded before the lock is taken: a large one takes
  // a while, and the main thread takes this lock for every heartbeat.
  Decoded copied = std::unexpected(std::string());
  if (const auto* copy = std::get_if<FinishCopy>(&action))
    copied = core::image_data::decode_png_data_url(copy->pngDataUrl);
  std::vector<std::string> labels;
  {
    std::lock_guard lock(controller.state->mutex);
    auto& s = controller.state->value;
    if (!s.active) return false;
    s.active = false;
    s.heartbeat.reset();
    s.scrolling = false;
    core::end_scroll_session_for_snip(*s.scroll_session);
    shutdown_uia_helper();
    switch_screen_reader_off_if_marked();
    act(app, s, action, copied);
    labels = std::exchange(s.overlay_labels, {});
    s.ready_overlays.clear();
    s.frozen_screens.clear();
  }
  for (const auto& label : labels) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
  for (const char* label : {"scroll-hud", "scroll-shade"}) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
  return true;
}

}  // namespace tarvio::snip
