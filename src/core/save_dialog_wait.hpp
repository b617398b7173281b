// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "platform/save_dialog.hpp"

namespace tarvio::core::save_dialog_wait {

// Shows the save dialog on the main thread and waits for its answer: the
// chosen path, or nothing when cancelled (a dialog dropped unanswered counts
// as cancelled). A worker thread only, never the main thread, never with a
// state lock held: the main loop must run for the dialog.
std::optional<std::string> choose_save_path_on_main(platform::SaveDialogOptions options);

}  // namespace tarvio::core::save_dialog_wait
