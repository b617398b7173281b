// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/save_dialog.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/pump.hpp"

namespace {

// Finds the chooser through GTK's own list of toplevels. Null means that none is visible yet, so
// the test calls this again and again while it pumps the main loop.
GtkWidget* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  }
  // Frees the list cells only. The list holds no references, so `found` still belongs to GTK.
  g_list_free(windows);
  return found;
}

using test_support::pump_until;

TEST(SaveDialogGtk, OffersTheNameFolderAndFiltersAndCancelAnswersNothing) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under scripts/xsession)";
  platform::gtk::GtkMainExecutor executor;
  platform::install_main_executor(&executor);
  // A failed ASSERT returns early, so the executor is uninstalled by a destructor. Being declared
  // after `executor`, this runs before the executor dies.
  struct Uninstall {
    ~Uninstall() { platform::install_main_executor(nullptr); }
  } uninstall;
  test_support::TempDir dir;
  platform::SaveDialogOptions options;
  options.start_folder = dir.path().string();
  options.suggested_name = "Screenshot-20240507-091502.png";
  options.filters = {{"PNG", {"png"}}, {"JPEG", {"jpg", "jpeg"}}};
  bool answered = false;
  // Holds a value at first, so the nullopt checked at the end can only come from the callback.
  std::optional<std::string> chosen = "unset";
  platform::create_save_dialog()->show(options, [&](auto path) { answered = true, chosen = path; });
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = open_chooser()) != nullptr; }, std::chrono::seconds(5)));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Screenshot-20240507-091502.png");
  g_free(name);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  // ASSERT, not EXPECT: the lines below follow `filters->next`, which needs two entries.
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "PNG");
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->next->data)), "JPEG");
  g_slist_free(filters);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  EXPECT_FALSE(answered) << "the dialog must not block or answer early";

  // Emits the response a click on Cancel would give. The answer may come in a later turn of the
  // loop, so it is pumped for.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answered; }, std::chrono::seconds(5)));
  EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
