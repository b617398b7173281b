// SPDX-License-Identifier: MIT
#include "src/save_print_commands.hpp"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "platform/include/env.hpp"
#include "src/lib.hpp"
#include "src/snip_print.hpp"
#include "src/snip_save_session.hpp"
#include "src/snip_state.hpp"

namespace tarvio::commands::handlers {

// Answers two page commands by unpacking their first argument and handing the work to the save and
// print code. A save request that cannot be read gives an error answer, while a std::exception
// thrown during the save gives an ordinary result.
Answer snip_save_image(Call& call) {
  auto request = snip_save::read_save_request(std::get<nlohmann::json>(call.args.at(0)));
  if (!request) {
    return std::unexpected(
        fmt::format("invalid args `request` for command `{}`: {}", call.command, request.error()));
  }
  auto& holder = call.app.states().state<snip_state::SnipStateHolder>();
  try {
    return snip_save::save_image(holder, call.app, *request).to_json();
  } catch (const std::exception&) {
    // A save that broke down answers like one that wrote nothing.
    return snip_save::SaveImageResult{}.to_json();
  }
}

Answer snip_print_image(Call& call) {
  snip_print::PrintOptions options;
  options.test_mode = platform::e2e_test_mode();
  // The print code gets a null app while no application handle is registered, although call.app is
  // a reference.
  platform::App* app = lib::app_handle() != nullptr ? &call.app : nullptr;
  return snip_print::snip_print_image(app, std::get<std::string>(call.args.at(0)), options);
}

}  // namespace tarvio::commands::handlers
