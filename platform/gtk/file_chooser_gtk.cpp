// SPDX-License-Identifier: MIT
#include "platform/gtk/file_chooser.hpp"

namespace platform::gtk {
namespace {

struct Pending {
  ChosenName name;
  ChooserDone done;
};

std::optional<std::string> chosen_name(GtkFileChooser* chooser, ChosenName form) {
  gchar* file = gtk_file_chooser_get_filename(chooser);
  if (file == nullptr) return std::nullopt;
  std::string chosen;
  if (form == ChosenName::Display) {
    gchar* shown = g_filename_display_name(file);
    chosen = shown;
    g_free(shown);
  } else {
    chosen = file;
  }
  g_free(file);
  return chosen;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_name(GTK_FILE_CHOOSER(dialog), pending->name);
  // Take the callback out first: destroying the dialog frees `pending`.
  ChooserDone callback = std::move(pending->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  callback(std::move(chosen));
}

}  // namespace

void run_file_chooser(GtkWidget* dialog, ChosenName name, ChooserDone done) {
  auto* held = new Pending{name, std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), held,
                        [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace platform::gtk
