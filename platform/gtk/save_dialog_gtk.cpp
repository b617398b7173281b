// SPDX-License-Identifier: MIT
#include "platform/gtk/file_chooser.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/save_dialog.hpp"

namespace platform {
namespace {

// Asks the user where to save a file, through a GTK file chooser. show() builds the dialog from
// the options, with add_filters() turning each list of extensions into one named filter of glob
// patterns. The dialog and the caller's callback then go together to gtk::run_file_chooser, so the
// outcome is reported through the callback and not by a return value.
void add_filters(GtkFileChooser* chooser, const std::vector<SaveDialogFilter>& filters) {
  for (const auto& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      // Case-insensitive, as the format choice is: "*.[pP][nN][gG]".
      std::string pattern = "*.";
      for (char c : extension) {
        // The ASCII calls ignore the locale and leave other bytes alone, so UTF-8 letters pass
        // through unchanged. Digits have no case and stay bare: "mp4" becomes "*.[mM][pP]4".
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
  void show(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override {
    assert_main_thread("GtkSaveDialog::show");
    GtkWindow* parent = nullptr;
    // An empty parent, or one that is no WebWindow, leaves the dialog without a parent.
    if (auto* web = dynamic_cast<gtk::WebWindow*>(options.parent.get())) parent = web->gtk_window();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
    // Lets Enter in the name field save.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (parent != nullptr) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The file system's own bytes: a display form would change names that
    // are not valid UTF-8. Kept above, as the full-screen overlays are.
    gtk::run_file_chooser(dialog, gtk::ChosenName::FileSystem, std::move(done));
  }
};

}  // namespace

std::unique_ptr<SaveDialog> create_save_dialog() { return std::make_unique<GtkSaveDialog>(); }

}  // namespace platform
