// SPDX-License-Identifier: MIT
// Tray icons as GtkStatusIcon (XEmbed into the notification-area host). It is
// deprecated in GTK 3 but is the one X11 tray protocol that reports the left,
// right and middle buttons; AppIndicator offers a menu only.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <X11/Xlib.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/tray_icon.hpp"

namespace platform {
namespace {

// Owns a GObject reference.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

Result<GdkPixbuf*> decode_png(const std::string& png) {
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                    &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  if (!ok) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    (void)gdk_pixbuf_loader_close(loader.get(), nullptr);  // a loader must be closed before it goes
    return fail(ErrorCode::InvalidArgument, "tray icon image does not decode: " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return fail(ErrorCode::InvalidArgument, "tray icon image does not decode");
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

std::optional<TrayButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return TrayButton::Left;
    case GDK_BUTTON_MIDDLE: return TrayButton::Middle;
    case GDK_BUTTON_SECONDARY: return TrayButton::Right;
    default: return std::nullopt;
  }
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct Icon {
  GtkStatusIcon* status_icon = nullptr;
  TrayEventHandler handler;
  gulong press_handler = 0;
  gulong release_handler = 0;

  ~Icon() {
    if (status_icon == nullptr) return;
    g_signal_handler_disconnect(status_icon, press_handler);
    g_signal_handler_disconnect(status_icon, release_handler);
    // Hidden first: the host drops the socket only once the plug goes away,
    // and an icon that lingers would show two icons after a rebuild.
    gtk_status_icon_set_visible(status_icon, FALSE);
    g_object_unref(status_icon);
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto button = button_of(event->button);
    if (!button) return TRUE;
    TrayIconEvent out;
    out.button = *button;
    out.x = static_cast<int>(event->x_root);
    out.y = static_cast<int>(event->y_root);
    out.time = event->time;
    switch (event->type) {
      case GDK_BUTTON_PRESS: out.kind = TrayEventKind::Click; out.state = TrayButtonState::Down; break;
      case GDK_BUTTON_RELEASE: out.kind = TrayEventKind::Click; out.state = TrayButtonState::Up; break;
      case GDK_2BUTTON_PRESS: out.kind = TrayEventKind::DoubleClick; out.state = TrayButtonState::Down; break;
      default: return TRUE;
    }
    // A copy: the handler may remove this very icon (a settings save rebuilds it).
    TrayEventHandler handler = static_cast<Icon*>(self)->handler;
    handler(out);
    return TRUE;  // no built-in activate / popup-menu behaviour
  }
};

class GtkTrayIcon final : public TrayIconFacility {
 public:
  bool host_present() override {
    assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", gdk_x11_screen_get_screen_number(screen));
    Atom selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), selection) != None;
  }

  bool shown(std::string_view id) override {
    assert_main_thread();
    auto found = icons_.find(std::string(id));
    return found != icons_.end() && gtk_status_icon_is_embedded(found->second->status_icon);
  }

 protected:
  Result<void> add_impl(const TrayIconSpec& spec, TrayEventHandler handler) override {
    assert_main_thread();
    auto pixbuf = decode_png(spec.png);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    std::unique_ptr<GdkPixbuf, GObjectUnref> image(*pixbuf);
    auto icon = std::make_unique<Icon>();
    icon->handler = std::move(handler);
    icon->status_icon = gtk_status_icon_new_from_pixbuf(image.get());
    if (icon->status_icon == nullptr) return fail(ErrorCode::Unavailable, "tray icon refused");
    // No gtk_status_icon_set_name: on X11 it becomes the icon window's
    // WM_CLASS, and the program's windows all carry the program's class.
    gtk_status_icon_set_title(icon->status_icon, spec.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon->status_icon, spec.tooltip.c_str());
    icon->press_handler =
        g_signal_connect(icon->status_icon, "button-press-event", G_CALLBACK(&Icon::on_button), icon.get());
    icon->release_handler =
        g_signal_connect(icon->status_icon, "button-release-event", G_CALLBACK(&Icon::on_button), icon.get());
    gtk_status_icon_set_visible(icon->status_icon, TRUE);
    icons_[spec.id] = std::move(icon);
    return {};
  }

  void remove_impl(const std::string& id) override {
    assert_main_thread();
    // Dropped after returning to the loop: the remove may come from this
    // icon's own button handler, which still runs on the icon.
    auto found = icons_.find(id);
    if (found == icons_.end()) return;
    Icon* icon = found->second.release();
    icons_.erase(found);
    gtk_status_icon_set_visible(icon->status_icon, FALSE);
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      delete static_cast<Icon*>(data);
      return G_SOURCE_REMOVE;
    }, icon, nullptr);
  }

 private:
  void assert_main_thread() const {
    if (std::this_thread::get_id() != owner_) {
      std::fputs("tray icons used off the main thread\n", stderr);
      std::abort();
    }
  }

  std::map<std::string, std::unique_ptr<Icon>> icons_;
  std::thread::id owner_ = std::this_thread::get_id();
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<TrayIconFacility> create_tray_icon() { return std::make_unique<GtkTrayIcon>(); }

}  // namespace platform
