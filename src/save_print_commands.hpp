// SPDX-License-Identifier: MIT
#pragma once

#include "src/commands.hpp"

// The page commands that save and print a finished selection.
namespace tarvio::commands::handlers {

// Blocking pool. Reads `request`, runs save_image and answers its result;
// {"saved": false} when the save fails in any way.
Answer snip_save_image(Call& call);
// Main thread. {"printed": true} or {"printed": false, "error": …}.
Answer snip_print_image(Call& call);

}  // namespace tarvio::commands::handlers
