// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include "platform/gtk/gtk_internal.hpp"

// Keeps a web view's keys and clicks in the order the user gave them (see
// input_order.cpp).
namespace platform::gtk::input_order {

// Takes GDK's event handler for the process: input for a web view may be held
// and handed on later, everything else goes on to GTK at once. Main thread,
// once, after GTK is initialised.
void install();

// An input event the program made itself goes the way of the user's own: it
// waits behind held input, in order. The caller keeps the event. Main thread.
void dispatch(GdkEvent* event);

// The view's input waits, in order, until accept_input: its page is not
// running yet. Main thread, before the view is shown.
void hold_until_accepted(WebKitWebView* view);
// The page takes input now: what was held goes on in order. Main thread.
void accept_input(WebKitWebView* view);

}  // namespace platform::gtk::input_order
