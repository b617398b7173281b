// SPDX-License-Identifier: MIT
// The fake build has no dialogs: every save dialog is cancelled.

#include "platform/save_dialog.hpp"

namespace platform {
namespace {

class CancellingSaveDialog final : public SaveDialog {
 public:
  void show(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
};

}  // namespace

std::unique_ptr<SaveDialog> create_save_dialog() { return std::make_unique<CancellingSaveDialog>(); }

}  // namespace platform
