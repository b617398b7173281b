// SPDX-License-Identifier: MIT
// The fake build has no dialogs: every pick is cancelled.

#include "platform/folder_picker.hpp"

namespace platform {
namespace {

class CancellingFolderPicker final : public FolderPicker {
 public:
  void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
};

}  // namespace

std::unique_ptr<FolderPicker> create_folder_picker() { return std::make_unique<CancellingFolderPicker>(); }

}  // namespace platform
