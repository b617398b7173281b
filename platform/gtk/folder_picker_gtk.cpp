// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include "platform/folder_picker.hpp"
#include "platform/gtk/file_chooser.hpp"

namespace platform {
namespace {

class GtkFolderPicker final : public FolderPicker {
 public:
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    // The folder goes into the settings record, which is JSON text: the
    // display form keeps it UTF-8.
    gtk::run_file_chooser(dialog, gtk::ChosenName::Display, std::move(done));
  }
};

}  // namespace

std::unique_ptr<FolderPicker> create_folder_picker() { return std::make_unique<GtkFolderPicker>(); }

}  // namespace platform
