// SPDX-License-Identifier: MIT
// A window that holds the keyboard while it is shown
// (WindowOptions::keeps_keyboard). It takes the focus each time it maps:
// through the window manager, and at the display server where the window
// manager will not give it (some never focus a window that skips the
// taskbar, some not one asked for while another window was used last). And
// it takes the focus back when the window manager hands it to the window
// under the pointer for a turn of the wheel there (click to focus on any
// button); a click elsewhere, or a key, leaves the focus where it went.
// Main thread.
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <gtk/gtk.h>

#include <memory>

#include "platform/wheel_clicks.hpp"

namespace platform::gtk {

// Whether the display server's keyboard focus is on the mapped toplevel or a
// window inside it, whatever the toolkit last heard. Main thread.
bool holds_x_focus(GtkWidget* window);

// One step of taking the keyboard focus for a mapped toplevel; false once it
// holds it (or is not mapped). The first step asks the window manager, with
// the time of the user's latest action; later ones, when the window manager
// did not give it, set it at the server. Main thread.
bool focus_step(GtkWidget* window, bool& asked_window_manager);

// A dialog of ours shown over `window` has just closed, after asking the
// window manager to focus `window`: as the dialog goes, the window manager
// may give the focus to a window of its own choice instead (xfwm4: the
// window beneath, another program's), which the user did not choose. For a
// second, whenever the focus is found outside `window` it is set there at
// the server. Main thread; `window` may go meanwhile.
void keep_keys_after_dialog(GtkWidget* window);

class KeyboardKeeper {
 public:
  // Follows the toplevel until this object goes; the window outlives it.
  explicit KeyboardKeeper(GtkWidget* window);
  ~KeyboardKeeper();
  KeyboardKeeper(const KeyboardKeeper&) = delete;
  KeyboardKeeper& operator=(const KeyboardKeeper&) = delete;

 private:
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_wheel_check(gpointer self);
  static gboolean on_attempt(gpointer self);
  static void stop_timer(guint& timer);
  // Tries every kAttemptMs, a bounded number of times, until the window
  // holds the focus: the window manager maps its frame after the window,
  // and answers the activation in a turn of its loop.
  void take_focus();
  bool attempt();

  GtkWidget* window_;  // null once the toolkit has finalized it
  // Null where the server reports no raw input: then the focus is taken on
  // map only.
  std::unique_ptr<WheelClicks> wheel_;
  gulong map_handler_ = 0;
  gulong focus_in_handler_ = 0;
  gulong focus_out_handler_ = 0;
  guint attempts_timer_ = 0;
  guint wheel_check_timer_ = 0;
  int attempts_left_ = 0;
  bool asked_window_manager_ = false;
};

}  // namespace platform::gtk
