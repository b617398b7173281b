// SPDX-License-Identifier: MIT
// The one way a session ends: copy, save or cancel. The copy's picture is
// decoded (or cut from the frozen display) first, unless it came as PNG
// bytes (a scrolling capture, taken as they are); its encode, sync hand-over
// and clipboard write run under the snip state lock (the outbox write happens
// on the sync engine's own thread); windows are destroyed after it is
// released.
#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/clipboard.hpp"
#include "platform/backdrop.hpp"
#include "platform/env.hpp"
#include "platform/idle_pages.hpp"
#include "platform/main_thread.hpp"
#include "platform/message_box.hpp"
#include "core/e2e_report.hpp"
#include "core/capture.hpp"
#include "core/frozen_pictures.hpp"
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
std::expected<bool, std::string> offer_png(platform::App& app, std::vector<std::uint8_t> png) {
  if (png.empty()) return false;
  if (const auto settings = settings_of(app); settings.sync.enabled) {
    core::upload_queue::enqueue_capture_sync(app, core::save_path::capture_file_name(settings.output.namingTemplate),
                                             png);
  }
  if (auto written = platform::create_clipboard()->write_png(std::move(png)); !written) {
    return std::unexpected(written.error().message);
  }
  return true;
}

std::expected<bool, std::string> copy_and_offer_to_sync(platform::App& app, const core::image_data::RgbaImage& image) {
  auto png = core::image_data::clipboard_png(image);
  if (!png) return std::unexpected(png.error());
  return offer_png(app, std::move(*png));
}

using Decoded = std::expected<core::image_codec::RgbaImage, std::string>;

// The pixels of the last cut go back here: a full display is 8 MB at 1080p,
// and fresh pages cost far more to touch than the cut itself.
struct CutBuffer {
  std::mutex lock;
  std::vector<std::uint8_t> pixels;
};

// Never destroyed: a capture worker past its join limit, or a finish on the
// blocking pool, may still touch it while the program's statics go.
CutBuffer& cut_buffer() {
  static auto* buffer = new CutBuffer;
  return *buffer;
}

std::vector<std::uint8_t> take_cut_buffer() {
  auto& kept = cut_buffer();
  std::lock_guard lock(kept.lock);
  return std::exchange(kept.pixels, {});
}

void give_back_cut_buffer(std::vector<std::uint8_t> pixels) {
  auto& kept = cut_buffer();
  std::lock_guard lock(kept.lock);
  if (pixels.capacity() > kept.pixels.capacity()) kept.pixels = std::move(pixels);
}

// The frozen pixels of the copied display, cut outside the snip state lock:
// the backdrop never changes once made.
Decoded cut_copied_frame(GuardedSnipState& state, const FinishCopyFrozen& copy) {
  std::shared_ptr<const platform::Backdrop> frame;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& screen : state.value.frozen_screens) {
      if (screen.displayId == copy.displayId) frame = screen.backdrop;
    }
  }
  if (!frame) return std::unexpected(fmt::format("no frozen pixels of display {}", copy.displayId));
  core::image_codec::RgbaImage image;
  image.rgba = take_cut_buffer();
  if (auto cut = cut_frozen_selection(*frame, copy.rect, copy.patch, image); !cut) {
    give_back_cut_buffer(std::move(image.rgba));
    return std::unexpected(cut.error());
  }
  return image;
}

Decoded copied_picture(GuardedSnipState& state, const FinishAction& action) {
  if (const auto* copy = std::get_if<FinishCopy>(&action)) return core::image_data::decode_png_data_url(copy->pngDataUrl);
  if (const auto* cut = std::get_if<FinishCopyFrozen>(&action)) return cut_copied_frame(state, *cut);
  return std::unexpected(std::string());
}

// Logged and told: a copy that put nothing on the clipboard.
void copy_failed(std::string_view log_message, const std::optional<std::string>& err) {
  if (err) {
    velmora::logging::error(kTarget, log_message, {{"err", *err}});
    tell_user_snip_failed(fmt::format("{}: {}.", kCopyFailedMessage, *err));
  } else {
    velmora::logging::error(kTarget, log_message);
    tell_user_snip_failed(fmt::format("{}.", kCopyFailedMessage));
  }
}

void begin_copy(platform::App& app, snip::SnipState& s, const Rect& rect, std::int64_t display_id) {
  s.last_region[display_id] = rect;
  record_history(s, settings_of(app).behavior.historyCount);
}

void end_copy(snip::SnipState& s, const Rect& rect, std::int64_t display_id,
              const std::expected<bool, std::string>& written) {
  if (!written) {
    copy_failed("clipboard image write failed", written.error());
  } else if (!*written) {
    copy_failed("clipboard image write produced empty image", std::nullopt);
  } else {
    s.last_capture = snip::LastCapture{rect, display_id};
  }
  velmora::logging::info(kTarget, "snip finish", {{"kind", "copy"}, {"display_id", display_id}});
}

void finish_copy(platform::App& app, snip::SnipState& s, const Rect& rect, std::int64_t display_id,
                 const Decoded& image) {
  begin_copy(app, s, rect, display_id);
  if (!image) {
    copy_failed("decode png data url failed", image.error());
    velmora::logging::info(kTarget, "snip finish", {{"kind", "copy"}, {"display_id", display_id}});
    return;
  }
  end_copy(s, rect, display_id, copy_and_offer_to_sync(app, *image));
}

void act(platform::App& app, snip::SnipState& s, FinishAction& action, const Decoded& copied) {
  if (const auto* copy = std::get_if<FinishCopy>(&action)) {
    finish_copy(app, s, copy->rect, copy->displayId, copied);
  } else if (const auto* cut = std::get_if<FinishCopyFrozen>(&action)) {
    finish_copy(app, s, cut->rect, cut->displayId, copied);
  } else if (auto* coded = std::get_if<FinishCopyPng>(&action)) {
    begin_copy(app, s, coded->rect, coded->displayId);
    end_copy(s, coded->rect, coded->displayId, offer_png(app, std::move(coded->png)));
  } else if (const auto* saved = std::get_if<FinishSaved>(&action)) {
    s.last_region[saved->displayId] = saved->rect;
    record_history(s, settings_of(app).behavior.historyCount);
    velmora::logging::info(kTarget, "snip finish", {{"kind", "save"}, {"display_id", saved->displayId}});
  } else {
    velmora::logging::info(kTarget, "snip finish", {{"kind", "cancel"}});
  }
}

}  // namespace

std::expected<void, std::string> cut_frozen_selection(const platform::Backdrop& frame, const Rect& rect,
                                                      const std::optional<CopyPatch>& patch,
                                                      core::image_codec::RgbaImage& out) {
  const auto inside = [](std::int64_t at, std::int64_t size, std::int64_t whole) {
    return at >= 0 && size >= 0 && at <= whole && size <= whole - at;
  };
  if (!inside(rect.x, rect.width, frame.width()) || !inside(rect.y, rect.height, frame.height()))
    return std::unexpected(fmt::format("selection {},{} {}x{} leaves the frozen picture of {}x{}", rect.x, rect.y,
                                       rect.width, rect.height, frame.width(), frame.height()));
  const auto width = static_cast<std::uint32_t>(rect.width), height = static_cast<std::uint32_t>(rect.height);
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t{width} * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t* from = frame.pixels() + (std::size_t(rect.y) + row) * frame.width() + std::size_t(rect.x);
    std::uint8_t* to = out.rgba.data() + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, to += 4) {
      const std::uint32_t word = from[x];
      to[0] = std::uint8_t(word >> 16), to[1] = std::uint8_t(word >> 8), to[2] = std::uint8_t(word), to[3] = 255;
    }
  }
  if (!patch) return {};
  auto drawn = core::image_data::decode_png_data_url(patch->pngDataUrl);
  if (!drawn) return std::unexpected(fmt::format("patch: {}", drawn.error()));
  if (!inside(patch->x, drawn->width, width) || !inside(patch->y, drawn->height, height))
    return std::unexpected(fmt::format("patch {},{} {}x{} leaves the selection", patch->x, patch->y, drawn->width,
                                       drawn->height));
  const std::size_t row_bytes = std::size_t{drawn->width} * 4;
  for (std::uint32_t row = 0; row < drawn->height; ++row) {
    std::copy_n(drawn->rgba.data() + row * row_bytes, row_bytes,
                out.rgba.data() + ((std::size_t(patch->y) + row) * width + std::size_t(patch->x)) * 4);
  }
  return {};
}

namespace {

// A screen unchanged since the display's last snip is held once, however
// often. Screens whose PNG was still being coded when they were recorded are
// folded here at a later recording, once both are done.
void fold_unchanged(std::vector<core::Png>& list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i] != list[i - 1] && list[i] && list[i - 1] && core::same_png(*list[i - 1], *list[i]))
      list[i] = list[i - 1];
  }
}

}  // namespace

void record_history(snip::SnipState& s, std::int64_t history_count) {
  if (history_count <= 0 || s.frozen_screens.empty()) return;
  const auto cap = static_cast<std::size_t>(history_count);
  for (const auto& screen : s.frozen_screens) {
    auto& list = s.history[screen.displayId];
    list.push_back(screen.png);
    fold_unchanged(list);
    if (list.size() > cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap));
  }
}

void tell_user_snip_failed(std::string message) {
  core::e2e_report::append({{"event", "snip-failure-told"}, {"message", message}});
  if (platform::e2e_test_mode()) return;
  platform::post_to_main([message = std::move(message)] { platform::create_message_box()->show("Tarvio", message); });
}

void release_kept_buffer_pages() {
  core::capture::release_idle_capture_pages();
  platform::Backdrop::release_pooled_pages();
  auto& kept = cut_buffer();
  std::lock_guard lock(kept.lock);
  // Taken back whole while the user selects (warm_cut_buffer), so its ends go too.
  platform::release_idle_pages(kept.pixels, platform::IdleEnds::Release);
}

void warm_cut_buffer() {
  auto& kept = cut_buffer();
  std::lock_guard lock(kept.lock);
  platform::prefault_idle_pages(kept.pixels);
}

bool finish_snip_session(SnipController& controller, platform::App& app, FinishAction action) {
  // The copied picture is decoded before the lock is taken: a large one takes
  // a while, and the main thread takes this lock for every heartbeat.
  Decoded copied = copied_picture(*controller.state, action);
  std::vector<std::string> labels;
  {
    std::lock_guard lock(controller.state->mutex);
    auto& s = controller.state->value;
    if (!s.active) {
      // A second Ctrl+C, or Enter then Ctrl+C, whose first copy ended the
      // session; or the watchdog or a blur came first, and said so or closed
      // the overlay in sight of the user.
      if (copied) give_back_cut_buffer(std::move(copied->rgba));
      return false;
    }
    s.active = false;
    s.heartbeat.reset();
    s.page_asked_at.reset();
    s.scrolling = false;
    core::end_scroll_session_for_snip(*s.scroll_session);
    shutdown_uia_helper();
    act(app, s, action, copied);
    labels = std::exchange(s.overlay_labels, {});
    s.ready_overlays.clear();
    s.frozen_screens.clear();
    core::frozen_pictures::take_down(s.generation);
  }
  if (copied && std::holds_alternative<FinishCopyFrozen>(action)) give_back_cut_buffer(std::move(copied->rgba));
  for (const auto& label : labels) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
  for (const char* label : {"scroll-hud", "scroll-shade"}) {
    if (auto window = app.window(label)) (void)window->destroy();
  }
  // The frozen displays and their backdrops are free now (a 4K display is
  // 33 MB a copy). Between snips the program sits idle for minutes: the
  // freed pages go back to the system instead of waiting in malloc's arenas,
  // and so do the pages of the buffers kept for the next snip.
  malloc_trim(0);
  release_kept_buffer_pages();
  app.release_idle_drawing_memory();
  return true;
}

}  // namespace tarvio::snip
