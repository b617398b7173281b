// SPDX-License-Identifier: MIT
#pragma once
// The scrolling capture wired onto the running program: its port onto the
// snip session, the platform's displays, threads and frames, and the HUD
// prewarm hook of the snip session.

#include <memory>

#include "platform/app.hpp"
#include "scroll/scroll_services.hpp"

namespace tarvio::app::wiring {

std::shared_ptr<scroll::SnipPort> snip_port_for_scroll(platform::App& app);

// Fills the registered scroll services and hooks the HUD prewarm into the
// snip session. Set-up, before anything can dispatch a command.
void install_scroll_services(platform::App& app);

}  // namespace tarvio::app::wiring
