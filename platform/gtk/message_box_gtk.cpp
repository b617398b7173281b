// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include "platform/main_thread.hpp"
#include "platform/message_box.hpp"

namespace platform {
namespace {

// Shows a title and a message in a GTK info dialog with one OK button and returns without waiting
// for the answer. The dialog stays up until its response signal destroys it.
class GtkMessageBox final : public MessageBox {
 public:
  void show(const std::string& title, const std::string& message) override {
    assert_main_thread("GtkMessageBox::show");
    // Passed through "%s", so a percent sign in the message is shown as it stands.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  }
};

}  // namespace

std::unique_ptr<MessageBox> create_message_box() { return std::make_unique<GtkMessageBox>(); }

}  // namespace platform
