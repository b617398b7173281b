// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "core/state.hpp"
#include "pin/pin_host.hpp"
#include "snip/snip_state.hpp"

// What the pin back end reaches of the running program: the settings, the
// last copied snip, the displays and windows, the clipboard, the save dialog
// and its application handle.
namespace tarvio::app::wiring {

pin::host::PinPorts pin_ports(std::shared_ptr<core::state::AppState> settings,
                              std::shared_ptr<snip::SnipStateHolder> snips);

}  // namespace tarvio::app::wiring
