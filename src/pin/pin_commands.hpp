// SPDX-License-Identifier: MIT
#pragma once
// The pin host page's commands: the snapshot, ready, raise, move (with
// snapping), resize, thumbnail, transforms, the pointer report and closing;
// the picture commands are in pin_image. An unknown id, edge or action
// changes nothing and answers null. Log target
// "tarvio_app_lib::pin_commands".

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/commands.hpp"
#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

// Each runs on the main thread in the program; the lock is taken inside and
// released before the push.
std::expected<std::string, std::string> snapshot_json(const PinStateHolder& holder, platform::App& app);
void host_ready(const PinStateHolder& holder, platform::App& app);
void activate_pin(const PinStateHolder& holder, platform::App& app, const std::string& id);
void move_pin_by(const PinStateHolder& holder, platform::App& app, const std::string& id, double dx, double dy,
                 bool snap);
void resize_pin_by(const PinStateHolder& holder, platform::App& app, const std::string& id, const std::string& edge,
                   double dx, double dy);
void toggle_pin_thumbnail(const PinStateHolder& holder, platform::App& app, const std::string& id);
void transform_pin(const PinStateHolder& holder, platform::App& app, const std::string& id,
                   const nlohmann::json& action);
void pointer_at(const PinStateHolder& holder, platform::App& app, double x, double y);
// The page's overlays outside its pins (page CSS pixels, see
// overlay_rects_from_page): kept in the window's shape and hit test; an
// empty list drops them. The shape changes before this returns, so a menu
// shows in full at once.
void set_overlay_rects(const PinStateHolder& holder, platform::App& app, const nlohmann::json& rects);
// The page asks for every pin to go: the store forgets them and the window
// is destroyed, so that the next pin builds a fresh one.
void host_closed(const PinStateHolder& holder, platform::App& app);

}  // namespace tarvio::pin::host

namespace tarvio::pin::handlers {
using core::commands::Answer;
using core::commands::Call;
Answer pin_host_get_snapshot(Call& call);
Answer pin_host_ready(Call& call);
Answer pin_host_activate(Call& call);
Answer pin_host_move_by(Call& call);
Answer pin_host_resize_by(Call& call);
Answer pin_host_toggle_thumbnail(Call& call);
Answer pin_host_transform(Call& call);
Answer pin_host_pointer_at(Call& call);
Answer pin_host_set_overlay_rects(Call& call);
Answer pin_host_close(Call& call);
Answer pin_host_destroy(Call& call);
Answer pin_host_on_closed(Call& call);
}  // namespace tarvio::pin::handlers
