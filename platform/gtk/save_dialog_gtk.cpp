// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_internal.hpp"
#include "platform/save_dialog.hpp"

namespace platform {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The file system's own bytes: a display form would change names that
    // are not valid UTF-8.
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
      chosen = std::string(file);
      g_free(file);
    }
  }
  // Take the callback out first: destroying the dialog frees `done`.
  Done callback = std::move(*done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  callback(std::move(chosen));
}

void add_filters(GtkFileChooser* chooser, const std::vector<SaveDialogFilter>& filters) {
  for (const auto& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      // Case-insensitive, as the format choice is: "*.[pP][nN][gG]".
      std::string pattern = "*.";
      for (char c : extension) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
          pattern += c;
        } else {
          pattern += '[';
          pattern += lower;
          pattern += upper;
          pattern += ']';
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

class GtkSaveDialog final : public SaveDialog {
 public:
  void show(const SaveDialogOptions& options, Done done) override {
    assert_main_thread("GtkSaveDialog::show");
    GtkWindow* parent = nullptr;
    if (auto* web = dynamic_cast<gtk::WebWindow*>(options.parent.get())) parent = web->gtk_window();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* held = new Done(std::move(done));
    // "response" also comes for a closed window (GTK_RESPONSE_DELETE_EVENT).
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), held,
                          [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
    // The overlays are full-screen and kept above: so is the dialog.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (parent != nullptr) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  }
};

}  // namespace

std::unique_ptr<SaveDialog> create_save_dialog() { return std::make_unique<GtkSaveDialog>(); }

}  // namespace platform
