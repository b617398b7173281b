// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include "platform/folder_picker.hpp"

namespace platform {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
      gchar* shown = g_filename_display_name(file);
      chosen = std::string(shown);
      g_free(shown);
      g_free(file);
    }
  }
  // Take the callback out first: destroying the dialog frees `done`.
  Done callback = std::move(*done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  callback(std::move(chosen));
}

class GtkFolderPicker final : public FolderPicker {
 public:
  void pick_folder(Done done) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    auto* held = new Done(std::move(done));
    // "response" also comes for a closed window (GTK_RESPONSE_DELETE_EVENT).
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), held,
                          [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  }
};

}  // namespace

std::unique_ptr<FolderPicker> create_folder_picker() { return std::make_unique<GtkFolderPicker>(); }

}  // namespace platform
