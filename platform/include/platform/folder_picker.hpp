// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The system folder chooser, with no title, filter or starting folder. It is
// not modal: the main loop keeps running while it is open, and a worker that
// needs the answer waits on its own promise fulfilled from `done`.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Main thread only. `done` runs once, on the main thread, with the chosen
  // folder as display text (characters that cannot be shown replaced), or
  // nothing when the user cancels or closes the chooser.
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
};

// Real build: a GTK file chooser. Fake build: answers "cancelled" at once.
std::unique_ptr<FolderPicker> create_folder_picker();

}  // namespace platform
