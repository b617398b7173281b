// SPDX-License-Identifier: MIT
#include "src/command_handlers.hpp"

#include <cstdlib>

#include "kit/logging.hpp"
#include "src/config.hpp"
#include "src/e2e_report.hpp"
#include "src/lib.hpp"
#include "src/snip_state.hpp"
#include "src/state.hpp"

namespace tarvio::commands::handlers {
namespace {

using json = nlohmann::json;

json optional_value(const ArgValue& arg) {
  if (const auto* value = std::get_if<json>(&arg)) return *value;
  return nullptr;
}

}  // namespace

Answer settings_get(Call& call) {
  auto* app_state = call.app.states().try_state<state::AppState>();
  if (app_state == nullptr) return std::unexpected(std::string("state not managed: AppState"));
  auto snapshot = config::settings_snapshot(*app_state);
  return nlohmann::ordered_json::parse(config::Settings::serialize(snapshot));
}

Answer settings_window_show(Call& call) {
  lib::show_settings_window(call.app);
  return nullptr;
}

Answer settings_window_minimize(Call& call) {
  if (auto window = call.app.window("settings")) {
    (void)window->minimize();
  }
  return nullptr;
}

Answer debug_log(Call& call) {
  velmora::logging::info("frontend", std::get<std::string>(call.args.at(0)));
  return nullptr;
}

Answer renderer_heartbeat(Call& call) {
  auto* holder = call.app.states().try_state<snip_state::SnipStateHolder>();
  if (holder == nullptr) return std::unexpected(std::string("state not managed: SnipStateHolder"));
  auto& guarded = *holder->controller->state;
  std::lock_guard lock(guarded.mutex);
  if (guarded.value.active) guarded.value.heartbeat = std::chrono::steady_clock::now();
  return nullptr;
}

Answer snip_debug_event(Call& call) {
  if (lib::app_handle() != nullptr) (void)renderer_heartbeat(call);
  const auto& name = std::get<std::string>(call.args.at(0));
  json detail = optional_value(call.args.at(1));
  const char* report = std::getenv("E2E_REPORT");
  if (report != nullptr && *report != '\0') {
    e2e_report::append({{"event", "renderer-input"}, {"name", name}, {"detail", detail}});
  } else {
    velmora::logging::info("tarvio_app_lib::snip_commands", "renderer-event",
                           {{"event", name}, {"detail", detail.dump()}});
  }
  return nullptr;
}

}  // namespace tarvio::commands::handlers
