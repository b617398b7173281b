// SPDX-License-Identifier: MIT
// The fake build has no dialogs: every pick is cancelled, unless a test holds
// the choosers open (folder_picker_fake.hpp).

#include "platform/fake/folder_picker_fake.hpp"
#include "platform/folder_picker.hpp"

namespace platform {
namespace fake {

FolderPicks& folder_picks() {
  static FolderPicks picks;
  return picks;
}

}  // namespace fake

namespace {

class FakeFolderPicker final : public FolderPicker {
 public:
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    if (fake::folder_picks().hold) {
      fake::folder_picks().open.push_back(std::move(done));
      return;
    }
    done(std::nullopt);
  }
};

}  // namespace

std::unique_ptr<FolderPicker> create_folder_picker() { return std::make_unique<FakeFolderPicker>(); }

}  // namespace platform
