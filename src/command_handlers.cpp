// SPDX-License-Identifier: MIT
#include "src/command_handlers.hpp"

#include "kit/logging.hpp"
#include "src/config.hpp"
#include "src/lib.hpp"
#include "src/state.hpp"

namespace tarvio::commands::handlers {
Answer settings_get(Call& call) {
  auto* app_state = call.app.states().try_state<state::AppState>();
  // Without the managed state the page gets an error text.
  if (app_state == nullptr) return std::unexpected(std::string("state not managed: AppState"));
  auto snapshot = config::settings_snapshot(*app_state);
  // While parsing, ordered_json keeps the keys in the order serialize wrote them.
  return nlohmann::ordered_json::parse(config::Settings::serialize(snapshot));
}

Answer settings_window_show(Call& call) {
  lib::show_settings_window(call.app);
  return nullptr;
}

Answer settings_window_minimize(Call& call) {
  // With no such window open there is nothing to do, and the answer is still null.
  if (auto window = call.app.window("settings")) {
    (void)window->minimize();
  }
  return nullptr;
}

Answer debug_log(Call& call) {
  // The get relies on the command's table row declaring its first argument as a string.
  velmora::logging::info("frontend", std::get<std::string>(call.args.at(0)));
  return nullptr;
}

}  // namespace tarvio::commands::handlers
