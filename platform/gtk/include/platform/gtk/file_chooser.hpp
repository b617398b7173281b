// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

// The GTK file choosers' shared ending: the response handler of the folder
// picker and the save dialog.
namespace platform::gtk {

// What an accepted chooser reports.
enum class ChosenName {
  FileSystem,  // the file system's own bytes (valid UTF-8 or not)
  Display,     // g_filename_display_name: UTF-8, invalid bytes replaced
};

using ChooserDone = std::function<void(std::optional<std::string>)>;

// Connects `done` to the chooser's "response", which also comes for a closed
// window: on accept the chosen name in the form `name` asks for, otherwise
// nothing; the dialog is destroyed before `done` runs, exactly once, and the
// window it is transient for (when shown) gets the keyboard back. Then keeps
// the dialog above and presents it. Main thread.
void run_file_chooser(GtkWidget* dialog, ChosenName name, ChooserDone done);

}  // namespace platform::gtk
