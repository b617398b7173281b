// SPDX-License-Identifier: MIT
#include "scroll/scroll_commands.hpp"

#include <exception>

#include "velmora/logging.hpp"
#include "core/image_data.hpp"
#include "scroll/scroll_engine.hpp"
#include "scroll/scroll_session.hpp"
#include "scroll/scroll_start.hpp"

namespace tarvio::scroll {
namespace {

using json = nlohmann::ordered_json;

json handled(bool value) { return json{{"handled", value}}; }

// Failure answers keep the handled field, so a reader can test that one field first; a save before
// the capture ends gives handled false with error "not-done".
json handled_error(std::string_view error) { return json{{"handled", false}, {"error", std::string(error)}}; }

// A worker fault becomes the command's fallback answer, as a worker that
// could not be joined would.
template <class Work, class Fallback>
json guarded(std::string_view log_text, Work work, Fallback fallback) {
  // Unwinding out of work() releases a session lock it held before the fallback runs, so a
  // fallback may take that lock again.
  try {
    return work();
  } catch (const std::exception& error) {
    velmora::logging::error(kTarget, log_text, {{"err", std::string(error.what())}});
    return fallback();
  }
}

json scroll_save(ScrollServices& services, std::string_view mode) {
  auto session = services.snip->scroll_session();
  std::string png_url;
  platform::Rect rect;
  std::int64_t display_id = 0;
  {
    // Checks and copies share one lock: a copy command on another thread takes the image out and
    // sets the phase to Idle, which must not happen between them.
    std::lock_guard lock(session->mutex);
    if (session->phase != core::ScrollPhase::Done || !session->done_image || !session->region) {
      return handled_error("not-done");
    }
    // The session keeps its image: a cancelled save can be followed by a
    // copy or another save. The PNG coded at the capture's end is what the
    // save road gets.
    png_url = core::image_data::png_data_url(std::string_view(
        reinterpret_cast<const char*>(session->done_image->png.data()), session->done_image->png.size()));
    rect = *session->region;
    display_id = session->display_id;
  }
  // Runs after the lock is released, from local copies, so status polls and other users of the
  // session need not wait for the save to end.
  const auto result = services.snip->save_image({std::move(png_url), rect, display_id, std::string(mode)});
  json answer{{"handled", result.saved}, {"saved", result.saved}};
  if (result.path) answer["path"] = *result.path;
  // Only the presence of a message tells a failed write from a cancelled save: saved false without
  // one gives "save-cancelled", with one "save-failed".
  if (!result.saved) answer["error"] = result.message ? "save-failed" : "save-cancelled";
  // The HUD shows why a write failed; the picture stays for another try.
  if (result.message) answer["message"] = *result.message;
  return answer;
}

// The reference borrows from the holder's shared_ptr and is meant for the length of one call; work
// that outlives the call needs its own shared_ptr, as the start handler takes.
ScrollServices& services_of(core::commands::Call& call) { return *call.app.states().state<ScrollServicesHolder>().services; }

}  // namespace

json scroll_status(ScrollServices& services) {
  return guarded(
      "scroll status: join error",
      [&] {
        const auto status = scroll_status_snapshot(*services.snip->scroll_session());
        // Only a running or finished capture keeps the snip session alive: a
        // prewarmed HUD that polls must not hide a hung session.
        if (status.phase == core::ScrollPhase::Capturing || status.phase == core::ScrollPhase::Done) {
          services.snip->heartbeat();
        }
        return scroll_status_json(status);
      },
      [] {
        ScrollStatus idle;
        idle.error = "status-join-error";
        return scroll_status_json(idle);
      });
}

json scroll_thumbnail(ScrollServices& services) {
  return guarded(
      "scroll thumbnail: join error",
      [&] {
        auto session = services.snip->scroll_session();
        std::lock_guard lock(session->mutex);
        // The text is copied into the answer while the lock is held, because the engine replaces
        // the thumbnail during a capture. Null means that no preview is stored.
        return session->thumbnail ? json(*session->thumbnail) : json(nullptr);
      },
      [] { return json(nullptr); });
}

json scroll_finish(ScrollServices& services, std::string_view action) {
  if (action == "stop") {
    return guarded(
        "scroll stop: join error",
        [&] {
          auto session = services.snip->scroll_session();
          // While a step runs, the engine holds the working state and the manual stop below
          // returns false. This flag then makes run_step leave its loop and step_loop deliver the
          // image, so handled false does not mean the stop was lost. Set before the first frame is
          // stored, it ends the capture with that frame alone.
          session->stop_requested = true;
          const bool delivered = scroll_manual_stop(*session);
          if (!delivered) velmora::logging::debug(kTarget, "scroll stop: already delivered or not capturing");
          return handled(delivered);
        },
        [] { return handled(false); });
  }
  if (action == "copy") {
    // Unlike a save, a copy moves the PNG out of the session: a second copy then answers handled
    // false, and a later save "not-done".
    return guarded("scroll copy: join error", [&] { return handled(scroll_copy_result(services)); },
                   [] { return handled(false); });
  }
  if (action == "save-quick" || action == "save-dialog") {
    return guarded("scroll save: join error",
                   [&] { return scroll_save(services, action == "save-quick" ? "quick" : "dialog"); },
                   [] { return handled_error("join-error"); });
  }
  if (action == "cancel") {
    services.snip->finish_cancel();
    return handled(true);
  }
  velmora::logging::warn(kTarget, "scroll finish: unknown action", {{"action", std::string(action)}});
  return handled_error("unknown-action");
}

}  // namespace tarvio::scroll

namespace tarvio::scroll::handlers {

Answer snip_scroll_start(Call& call) {
  const auto& value = std::get<nlohmann::json>(call.args.at(0));
  auto request = read_scroll_start_request(value);
  if (!request) {
    // A malformed request comes back as the call's error, apart from a well-formed one that
    // answers started false.
    return std::unexpected(fmt::format("invalid args `request` for command `snip_scroll_start`: {}", request.error()));
  }
  // Copies the shared_ptr instead of using services_of, since the engine loop keeps the services
  // beyond this call.
  auto services = call.app.states().state<ScrollServicesHolder>().services;
  return nlohmann::ordered_json{{"started", start_scroll_capture(call.app, services, request->rect, request->display_id)}};
}

Answer snip_scroll_status(Call& call) { return scroll_status(services_of(call)); }
Answer snip_scroll_thumbnail(Call& call) { return scroll_thumbnail(services_of(call)); }
Answer snip_scroll_finish(Call& call) {
  return scroll_finish(services_of(call), std::get<std::string>(call.args.at(0)));
}

}  // namespace tarvio::scroll::handlers
