// SPDX-License-Identifier: MIT
#pragma once
// The page commands of the snip session: the frozen screen and history, small
// services of the overlay page, its ready report and heartbeat, the finish,
// element picking and the permission notice. Log target
// "tarvio_app_lib::snip_commands".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "snip/snip.hpp"

namespace tarvio::snip {

// Waits up to `limit` for the session's capture to end, then copies the
// display's frozen screen. Blocking; never on the main thread.
std::optional<snip::FrozenScreen> wait_frozen_screen(snip::SnipController& controller,
                                                           std::int64_t display_id,
                                                           std::chrono::milliseconds limit);
std::optional<std::string> load_history_image(snip::SnipController& controller, std::int64_t display_id,
                                              std::int64_t index);
// The page's form of a frozen screen, members in their fixed order.
nlohmann::ordered_json frozen_screen_json(const snip::FrozenScreen& screen);
// Round half away from zero, not-a-number as 0, saturating.
std::int64_t round_delta(double value);
// The cursor coordinate a rounded delta leads to, clamped to the 32-bit range.
std::int32_t cursor_target(std::int32_t from, std::int64_t delta);

namespace handlers {
using core::commands::Answer;
using core::commands::Call;
Answer snip_get_frozen(Call& call);
Answer snip_get_history_image(Call& call);
Answer snip_move_cursor(Call& call);
Answer snip_copy_color(Call& call);
Answer snip_debug_event(Call& call);
Answer snip_overlay_ready(Call& call);
Answer snip_renderer_heartbeat(Call& call);
Answer snip_finish_copy(Call& call);
// A copy cut from the frozen display by the back end; answers like snip_finish_copy.
Answer snip_finish_copy_frozen(Call& call);
Answer snip_finish_cancel(Call& call);
Answer snip_list_automation_elements(Call& call);
Answer permission_notice_open_settings(Call& call);
Answer permission_notice_dismiss(Call& call);
}  // namespace handlers

}  // namespace tarvio::snip
