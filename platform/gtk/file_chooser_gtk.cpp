// SPDX-License-Identifier: MIT
#include "platform/gtk/file_chooser.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/keyboard_keeper.hpp"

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

// The window the dialog was shown for takes the keys back as the dialog
// closes. Left to itself, the window manager gives them to the last focused
// window it counts as an ordinary one, which a window kept out of the
// taskbar (a snip's overlay) is not: keys typed over the still frozen snip
// would reach the program underneath. Asked before the dialog goes, so the
// keys never pass through another window; with the time of the user's
// answer, which the window manager honours.
// True when the window takes the keys back.
bool give_keys_back(GtkWindow* parent) {
  if (parent == nullptr || !gtk_widget_get_visible(GTK_WIDGET(parent)) || !gtk_window_get_accept_focus(parent)) {
    return false;
  }
  std::uint32_t time = gtk_get_current_event_time();
  if (time == GDK_CURRENT_TIME) time = user_time(gtk_widget_get_display(GTK_WIDGET(parent)));
  gtk_window_present_with_time(parent, time != 0 ? time : GDK_CURRENT_TIME);
  return true;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_name(GTK_FILE_CHOOSER(dialog), pending->name);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  const bool keys_back = give_keys_back(parent);
  // Take the callback out first: destroying the dialog frees `pending`.
  ChooserDone callback = std::move(pending->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (keys_back) keep_keys_after_dialog(GTK_WIDGET(parent));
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
