// SPDX-License-Identifier: MIT
#include "snip/save_print_commands.hpp"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "platform/env.hpp"
#include "snip/snip_print.hpp"
#include "snip/snip_save_session.hpp"
#include "snip/snip_state.hpp"

namespace tarvio::snip::handlers {

// Unpacks the page's save and print calls, hands them to the snip code and answers with its
// result. A malformed save request is an error of the command itself, while a save that throws
// still gets a normal answer.
Answer snip_save_image(Call& call) {
  auto request = core::saving::read_save_request(std::get<nlohmann::json>(call.args.at(0)));
  if (!request) {
    return std::unexpected(
        fmt::format("invalid args `request` for command `{}`: {}", call.command, request.error()));
  }
  auto& holder = call.app.states().state<snip::SnipStateHolder>();
  try {
    return snip::save::save_image(holder, call.app, *request).to_json();
  } catch (const std::exception&) {
    // A save that broke down answers like one that wrote nothing.
    return core::saving::SaveImageResult{}.to_json();
  }
}

Answer snip_print_image(Call& call) {
  snip::print::PrintOptions options;
  options.test_mode = platform::e2e_test_mode();
  // Null until set-up is done, so the print code must cope without an app and is not handed one
  // that is still being set up.
  platform::App* app = call.setup_done ? &call.app : nullptr;
  return snip::print::snip_print_image(app, std::get<std::string>(call.args.at(0)), options);
}

}  // namespace tarvio::snip::handlers
