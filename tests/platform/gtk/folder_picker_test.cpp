// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/folder_picker.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/pump.hpp"

namespace {

// Drives the real GTK folder dialog from inside the test process: a test asks for a folder, pumps
// the main loop until a visible chooser turns up among the toplevels, then sends it the response a
// button click would. The callback writes to the test's locals, so both tests wait for it before
// they read the result.
GtkWidget* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  }
  // Frees the list alone; the widgets in it still belong to GTK.
  g_list_free(windows);
  return found;
}

using test_support::pump_until;

class FolderPickerGtk : public ::testing::Test {
 protected:
  // Unlike gtk_init, the check variant returns false without a display instead of ending the
  // process.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under scripts/xsession)"; }
};

TEST_F(FolderPickerGtk, CancelAnswersNothingAndTheLoopKeepsRunning) {
  bool answered = false;
  // Starts with a value, so the nullopt expected below can only come from the callback.
  std::optional<std::string> chosen = "unset";
  platform::create_folder_picker()->pick_folder([&](auto path) { answered = true, chosen = path; });
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = open_chooser()) != nullptr; }, std::chrono::seconds(5)));
  EXPECT_FALSE(answered) << "the picker must not block or answer early";
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answered; }, std::chrono::seconds(5)));
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_TRUE(pump_until([] { return open_chooser() == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(FolderPickerGtk, AcceptAnswersTheChosenFolder) {
  test_support::TempDir dir;
  // The space and the non-ASCII letter must survive the trip through the dialog unchanged.
  std::filesystem::create_directories(dir / "Bilder é");
  std::optional<std::string> chosen;
  bool answered = false;
  platform::create_folder_picker()->pick_folder([&](auto path) { answered = true, chosen = path; });
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = open_chooser()) != nullptr; }, std::chrono::seconds(5)));
  const auto target = (dir / "Bilder é").string();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), target.c_str());
  // The chooser changes folder asynchronously; accepting too early could answer with the previous
  // one.
  pump_until([&] {
    gchar* now = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    const bool there = now != nullptr && target == now;
    g_free(now);
    return there;
  }, std::chrono::seconds(5));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answered; }, std::chrono::seconds(5)));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, target);
}

}  // namespace
