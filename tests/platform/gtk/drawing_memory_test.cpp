// SPDX-License-Identifier: MIT
// The shared memory cairo uploads a full-screen picture through goes back to
// the system once nothing draws with it.
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/gtk/gtk_internal.hpp"
#include "x11_test_session.hpp"

namespace {

// Bytes of System V shared memory this process has attached.
std::size_t attached_shared_memory() {
  std::ifstream maps("/proc/self/maps");
  std::size_t bytes = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/SYSV") == std::string::npos) continue;
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    bytes += std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16) -
             std::stoull(line.substr(0, dash), nullptr, 16);
  }
  return bytes;
}

// Draws a screen-sized picture into a pixmap the way GDK draws a window: in
// an image made for the X surface (cairo's shared-memory kind), then put to
// the server. On GDK's own connection.
void upload_full_screen_picture(Display* display, int width, int height) {
  const int screen = DefaultScreen(display);
  Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), width, height, DefaultDepth(display, screen));
  cairo_surface_t* target = cairo_xlib_surface_create(display, pixmap, DefaultVisual(display, screen), width, height);
  cairo_surface_t* picture = cairo_surface_create_similar_image(target, CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  XFreePixmap(display, pixmap);
}

TEST(DrawingMemory, TheUploadPoolGoesBackOnceIdle) {
  ASSERT_TRUE(x11_test::open_gdk());
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const std::size_t before = attached_shared_memory();
  upload_full_screen_picture(display, 1920, 1080);
  const std::size_t frame = std::size_t(1920) * 1080 * 4;
  ASSERT_GE(attached_shared_memory(), before + frame) << "cairo uploaded without shared memory";

  platform::gtk::release_idle_upload_pool();
  EXPECT_LT(attached_shared_memory(), before + frame);
}

}  // namespace
