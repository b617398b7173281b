// SPDX-License-Identifier: MIT
// A page hears where the pointer is over its window, also when the window
// moved under a pointer that rests. The X server tells an event against
// where the window was when the event happened, and sends none when a window
// moves while the pointer stays inside it: a window manager that maps a
// window in one place and moves it a moment later (fluxbox maps a
// full-screen window a title bar's height lower first) would leave the
// page's idea of the pointer that far off until the pointer moves. Main
// thread.
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <gtk/gtk.h>

namespace platform::gtk::resting_pointer {

// The enter event of a window that has moved since (the mapping's own,
// handled after the window manager moved the window) gets the pointer's
// position over the window now, as the page's first pointer position.
void place_enter(GdkEvent* event);

// Each time the toplevel is mapped or placed anew with the pointer resting
// over the view, the view gets a pointer move at the pointer's position, in
// order with the user's input (input_order). Not while a button is held: a
// window moved with a button down is being dragged, and the drag's own moves
// tell the page. Until the toplevel is destroyed.
void follow(GtkWidget* toplevel, GtkWidget* view);

}  // namespace platform::gtk::resting_pointer
