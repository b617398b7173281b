// SPDX-License-Identifier: MIT
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include "platform/gtk/gtk_internal.hpp"

namespace platform::gtk {

// cairo hands pictures to the X server through a shared-memory pool it sizes
// at eight times the largest picture (256 MB for a 4K screen) and frees only
// when a later upload finds it unused. After a snip nothing uploads for
// minutes, so the pages the full-screen frames touched stay with the program.
// One small image made and dropped on the program's own connection is such a
// later upload: the pool, empty by then, goes back to the system.
void release_idle_upload_pool() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // cairo frees a pool only once the server has handled every request on it.
  XSync(xdisplay, False);
  const int screen = DefaultScreen(xdisplay);
  cairo_surface_t* root = cairo_xlib_surface_create(xdisplay, RootWindow(xdisplay, screen),
                                                    DefaultVisual(xdisplay, screen), 1, 1);
  cairo_surface_t* probe = cairo_surface_create_similar_image(root, CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_surface_destroy(probe);
  cairo_surface_destroy(root);
}

}  // namespace platform::gtk
