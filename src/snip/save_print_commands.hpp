// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.hpp"

// The page commands that save and print a finished selection.
namespace tarvio::snip::handlers {

using core::commands::Answer;
using core::commands::Call;

// Blocking pool. Reads `request`, runs save_image and answers its result;
// {"saved": false} when the save fails in any way.
Answer snip_save_image(Call& call);
// Main thread. {"printed": true} or {"printed": false, "error": …}.
Answer snip_print_image(Call& call);

}  // namespace tarvio::snip::handlers
