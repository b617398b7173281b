// SPDX-License-Identifier: MIT
// Pictures the X server holds for the windows that show them: uploaded on a
// connection of their own, off the main loop, which then only copies them
// inside the server. The connection stays open for the program's life (its
// pixmaps would go with it) and is used by one thread at a time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <utility>

#include "platform/backdrop.hpp"
#include "platform/gtk/x11_connection.hpp"

namespace platform {
namespace {

struct Uploads {
  std::mutex mutex;
  x11::DisplayPtr display;
  bool tried = false;
};

Uploads& uploads() {
  static auto* u = new Uploads;  // never destroyed: its pixmaps live until their owners go
  return *u;
}

// The connection, opened on first use; null without a display.
Display* display_locked(Uploads& u) {
  if (!u.tried) {
    u.tried = true;
    u.display = x11::open_display();
  }
  return u.display.get();
}

class X11ServerPicture final : public ServerPicture {
 public:
  explicit X11ServerPicture(Pixmap pixmap) : pixmap_(pixmap) {}
  ~X11ServerPicture() override {
    auto& u = uploads();
    std::lock_guard lock(u.mutex);
    if (Display* dpy = u.display.get()) {
      XFreePixmap(dpy, pixmap_);
      XFlush(dpy);
    }
  }
  unsigned long pixmap() const override { return pixmap_; }

 private:
  Pixmap pixmap_;
};

// The pixels on a pixmap of the server's, which holds them whole when this
// returns; null without a display, or when the server refuses.
std::unique_ptr<ServerPicture> make_server_picture(const std::uint32_t* pixels, std::uint32_t width,
                                                   std::uint32_t height) {
  auto& u = uploads();
  std::lock_guard lock(u.mutex);
  Display* dpy = display_locked(u);
  if (dpy == nullptr || width == 0 || height == 0) return nullptr;
  const int screen = DefaultScreen(dpy);
  if (DefaultDepth(dpy, screen) != 24) return nullptr;
  x11::ErrorTrap trap(dpy);
  const Pixmap pixmap = XCreatePixmap(dpy, RootWindow(dpy, screen), width, height, 24);
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)), width, height, 32,
                               static_cast<int>(width * 4));
  if (image == nullptr) {
    XFreePixmap(dpy, pixmap);
    XFlush(dpy);
    return nullptr;
  }
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(dpy, gc);
  image->data = nullptr;  // the caller's pixels
  XDestroyImage(image);
  // Another connection uses the pixmap next: the server must hold it whole.
  if (trap.sync_error() != 0) {
    XFreePixmap(dpy, pixmap);
    XFlush(dpy);
    return nullptr;
  }
  return std::make_unique<X11ServerPicture>(pixmap);
}

}  // namespace

void Backdrop::upload() const {
  std::lock_guard lock(server_mutex_);
  if (std::exchange(uploaded_, true)) return;
  server_ = make_server_picture(pixels_.data(), width_, height_);
}

}  // namespace platform
