// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace platform {

struct SaveDialogFilter {
  std::string name;                     // "PNG"
  std::vector<std::string> extensions;  // without the dot: "png"
};

struct SaveDialogOptions {
  // The dialog stays above this window and is transient for it, and the
  // window takes the keyboard back when the dialog closes; null gives a
  // dialog of its own (still kept above other windows).
  std::shared_ptr<Window> parent;
  std::optional<std::string> start_folder;
  std::string suggested_name;
  std::vector<SaveDialogFilter> filters;  // in this order; the first is selected
};

// The system save dialog, without a title. Not modal for the event loop: a
// worker that needs the answer waits on its own promise fulfilled from `done`.
// Asks before replacing an existing file.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Main thread only. `done` runs once, on the main thread, with the chosen
  // path as the file system gives it, or nothing when the user cancels or
  // closes the dialog.
  virtual void show(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
};

// Real build: a GTK file chooser. Fake build: answers "cancelled" at once.
std::unique_ptr<SaveDialog> create_save_dialog();

}  // namespace platform
