// SPDX-License-Identifier: MIT
#pragma once
// The page commands of the scrolling capture: start (async task), status,
// thumbnail and finish (blocking pool). Every failure is an answer.

#include <memory>

#include "core/commands.hpp"
#include "scroll/scroll_services.hpp"

namespace tarvio::scroll {

// Managed state: the services the commands and the engine use.
struct ScrollServicesHolder {
  std::shared_ptr<ScrollServices> services;
};

// The finish action on given services (tests call it directly).
nlohmann::ordered_json scroll_finish(ScrollServices& services, std::string_view action);
nlohmann::ordered_json scroll_status(ScrollServices& services);
nlohmann::ordered_json scroll_thumbnail(ScrollServices& services);

}  // namespace tarvio::scroll

namespace tarvio::scroll::handlers {

using core::commands::Answer;
using core::commands::Call;

Answer snip_scroll_start(Call& call);
Answer snip_scroll_status(Call& call);
Answer snip_scroll_thumbnail(Call& call);
Answer snip_scroll_finish(Call& call);

}  // namespace tarvio::scroll::handlers
