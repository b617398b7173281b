// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include <cairo-xlib.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <gdk/gdkx.h>

#include "platform/gtk/backdrop_cutout.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/input_order.hpp"
#include "platform/gtk/keyboard_keeper.hpp"
#include "platform/gtk/page_messages.hpp"
#include "platform/gtk/resting_pointer.hpp"

namespace platform::gtk {
namespace {

Error gone() { return Error{ErrorCode::NotFound, "window destroyed"}; }

// A cairo surface on an X pixmap, and the pixmap. Either may be absent.
struct PixmapSurface {
  cairo_surface_t* surface = nullptr;
  unsigned long pixmap = 0;
};

// What a backdrop holds beyond its pixels: the cairo surface over them, the
// X background and the undimmed copy. Any of them may be absent.
void free_backdrop(Display* dpy, cairo_surface_t* surface, PixmapSurface background, PixmapSurface bright) {
  if (surface != nullptr) cairo_surface_destroy(surface);
  for (const auto& held : {background, bright}) {
    if (held.surface != nullptr) cairo_surface_destroy(held.surface);
    if (held.pixmap != 0) XFreePixmap(dpy, held.pixmap);
  }
}

// The backdrop's own copy in the server is freed on another connection when
// the last holder lets go: what this one still sends that reads it (a draw
// of the cut-out) must have reached the server before.
void let_go_of(Display* dpy, std::shared_ptr<const Backdrop>& backdrop) {
  if (backdrop && backdrop->server_picture() != nullptr) XSync(dpy, False);
  backdrop.reset();
}

void enable_canvas_filters(WebKitSettings* settings) {
  // Canvas "filter" is off by default in WebKitGTK; the overlay editor uses it.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "CanvasFilters") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

// Every page is painted by WebKit's non-accelerated path. Our pages are 2D
// (one big canvas, plain DOM), and without a GPU accelerated compositing runs
// on a software GL whose first frame comes late: the window showed black
// until it did, and the overlay's canvas was slower through it (a full-frame
// texture upload per paint). The non-accelerated path paints in the window's
// own draw cycle, so a shown window never waits for a separate compositor.
void use_software_rendering(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// GDK holds the last pointer move of a burst until the window's next frame
// and drops the ones it replaces. A page then hears of a move up to a frame
// late, misses the engine's next animation frame, and a drag repaints at
// half the rate in long stretches. Every move is handed on as it comes; the
// engine still sends the page one at a time.
void pass_every_pointer_move(GtkWidget* view, gpointer) {
  if (GdkWindow* window = gtk_widget_get_window(view)) gdk_window_set_event_compression(window, FALSE);
}

// A rectangle with rounded corners as a region of whole pixels.
cairo_region_t* rounded_region(int width, int height, double radius) {
  cairo_region_t* region = cairo_region_create();
  const int r = std::min({static_cast<int>(std::lround(radius)), width / 2, height / 2});
  for (int row = 0; row < r; ++row) {
    const double dy = r - row - 0.5;
    const int inset = static_cast<int>(std::lround(r - std::sqrt(double(r) * r - dy * dy)));
    const cairo_rectangle_int_t top{inset, row, width - 2 * inset, 1};
    const cairo_rectangle_int_t bottom{inset, height - 1 - row, width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  const cairo_rectangle_int_t middle{0, r, width, height - 2 * r};
  cairo_region_union_rectangle(region, &middle);
  return region;
}

cairo_rectangle_int_t int_rect(const Rect& r) {
  return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
}

// An empty input shape (X Shape extension) lets every pointer event through;
// null restores the normal shape.
void pass_pointer_through(GdkWindow* gdk, bool ignore) {
  if (!ignore) {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    return;
  }
  cairo_region_t* empty = cairo_region_create();
  gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
  cairo_region_destroy(empty);
}

// The switch reaches the server now, not when the main loop next flushes:
// a click may follow the move that asked for it closely.
void set_pointer_pass_through(GdkWindow* gdk, bool ignore) {
  pass_pointer_through(gdk, ignore);
  gdk_display_flush(gdk_window_get_display(gdk));
}

void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

constexpr const char* kFixedSizeKey = "tarvio-fixed-size";

// A window that is "not resizable" keeps its size against the user only: the
// back end still resizes it (the tray menu fits its page). GTK ignores
// gtk_window_resize on a non-resizable window once it is mapped, so such a
// window stays resizable for GTK and is held by equal minimum and maximum
// size hints instead.
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  g_object_set_data(G_OBJECT(window), kFixedSizeKey, GINT_TO_POINTER(1));
}

void resize_window(GtkWindow* window, int width, int height) {
  if (g_object_get_data(G_OBJECT(window), kFixedSizeKey) != nullptr) fix_size(window, width, height);
  gtk_window_resize(window, width, height);
}

// The primary display (the first when none is marked primary), logical pixels.
void move_to_primary_centre(GtkWindow* window, double width, double height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(window, area.x + static_cast<int>(std::lround((area.width - width) / 2)),
                  area.y + static_cast<int>(std::lround((area.height - height) / 2)));
}

// Written by the key filter of whichever thread runs GDK's event loop (the
// main thread in the program; a test's own loop in the display tests).
std::atomic<std::uint32_t> g_noted_user_time{0};

// X server times wrap around every 49 days: later means less than half the
// range ahead.
bool server_time_later(std::uint32_t a, std::uint32_t b) {
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000u;
}

std::uint64_t next_instance() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

void note_user_time(std::uint32_t server_time) {
  if (server_time_later(server_time, g_noted_user_time.load())) g_noted_user_time.store(server_time);
}

std::uint32_t user_time(GdkDisplay* display) {
  const std::uint32_t seen = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : 0;
  const std::uint32_t noted = g_noted_user_time.load();
  return server_time_later(noted, seen) ? noted : seen;
}

WebWindow::WebWindow(WindowHost& host, std::string label)
    : host_(host), label_(std::move(label)), instance_(next_instance()) {}

WindowEvent WebWindow::event_of(WindowEventKind kind) const {
  WindowEvent event;
  event.kind = kind;
  event.instance = instance_;
  return event;
}

template <typename T, typename F>
Result<T> WebWindow::on_main(F fn) {
  auto self = shared_from_this();
  return call_on_main([self, fn]() -> Result<T> {
    assert_main_thread("WebWindow");
    if (self->destroyed_) return std::unexpected(gone());
    return fn(*self);
  });
}

std::shared_ptr<WebWindow> WebWindow::create(WindowHost& host, WebKitWebContext* context,
                                             WebKitWebView* related, const WindowOptions& options) {
  assert_main_thread("WebWindow::create");
  std::shared_ptr<WebWindow> window(new WebWindow(host, options.label));
  window->build(context, related, options);
  return window;
}

WebWindow::~WebWindow() {
  if (destroyed_ || window_ == nullptr) return;
  // The native window outlives this object only at shutdown (or when the
  // last holder lets go on a worker): cut our handlers, then close it.
  auto* self = static_cast<void*>(this);
  GtkWidget* window = window_;
  WebKitWebView* view = view_;
  WebKitUserContentManager* content = content_;
  cairo_surface_t* backdrop_surface = std::exchange(backdrop_surface_, nullptr);
  const PixmapSurface background{std::exchange(background_, nullptr), std::exchange(background_pixmap_, 0)};
  const PixmapSurface bright{std::exchange(bright_, nullptr), std::exchange(bright_pixmap_, 0)};
  cairo_surface_t* dimmed = std::exchange(dimmed_, nullptr);
  std::shared_ptr<BackdropCutout> cutout(cutout_.release());
  run_on_main([self, window, view, content, backdrop_surface, background, bright, dimmed, cutout,
               backdrop = backdrop_]() mutable {
    g_signal_handlers_disconnect_by_data(content, self);
    g_signal_handlers_disconnect_by_data(view, self);
    g_signal_handlers_disconnect_by_data(window, self);
    cutout.reset();
    if (dimmed != nullptr) cairo_surface_destroy(dimmed);
    Display* dpy = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
    gtk_widget_destroy(window);
    free_backdrop(dpy, backdrop_surface, background, bright);
    let_go_of(dpy, backdrop);
  });
}

void WebWindow::build(WebKitWebContext* context, WebKitWebView* related, const WindowOptions& options) {
  content_ = webkit_user_content_manager_new();
  add_script(content_, kBridgeScript);
  if (options.backdrop_cutout) {
    add_script(content_, kBackdropCutoutScript);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tarvioCutout", nullptr);
  }
  for (const auto& script : options.init_scripts) add_script(content_, script.c_str());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tarvio", nullptr);

  // Views related to a live view share its web process (about 55 MiB less
  // per window); the first view starts the process.
  // The settings go in at construction: WebKit picks the view's rendering
  // path once, and switching it on a live view ends its web process.
  WebKitSettings* settings = webkit_settings_new();
  enable_canvas_filters(settings);
  use_software_rendering(settings);
  GObject* view = related != nullptr
                      ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                           "user-content-manager", content_, "settings",
                                                           settings, nullptr))
                      : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                           "user-content-manager", content_, "settings",
                                                           settings, nullptr));
  g_object_unref(settings);
  view_ = WEBKIT_WEB_VIEW(view);
  g_object_unref(content_);  // the view holds it now
  if (options.hold_input_until_ready) input_order::hold_until_accepted(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window_);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(std::lround(options.width)),
                              static_cast<int>(std::lround(options.height)));
  if (options.min_width || options.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(options.min_width.value_or(1)));
    hints.min_height = static_cast<int>(std::lround(options.min_height.value_or(1)));
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (options.x && options.y) {
    gtk_window_move(gtk_window, static_cast<int>(std::lround(*options.x)),
                    static_cast<int>(std::lround(*options.y)));
  } else if (options.centered) {
    move_to_primary_centre(gtk_window, options.width, options.height);
  }
  gtk_window_set_decorated(gtk_window, options.decorations);
  if (!options.resizable) {
    fix_size(gtk_window, static_cast<int>(std::lround(options.width)), static_cast<int>(std::lround(options.height)));
  }
  gtk_window_set_keep_above(gtk_window, options.always_on_top);
  above_ = options.always_on_top;
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, options.focused);
  focus_on_show_ = options.focused;
  gtk_window_set_accept_focus(gtk_window, options.focusable);
  transparent_ = options.transparent;
  if (options.transparent) {
    // Transparent pixels show what lies below only through a compositing
    // manager; without one, an alpha visual shows them black. There the
    // window keeps the plain visual and paints its backdrop, or is cut to
    // its page's shape (a compositor that starts later gives it an alpha
    // visual: follow_compositing). A window that is always cut to its shape
    // shows none of them, and takes the alpha visual at once.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (gdk_screen_is_composited(screen) || options.cut_to_shape) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  corner_radius_ = options.corner_radius;
  if (options.fullscreen) gtk_window_fullscreen(gtk_window);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  resting_pointer::follow(window_, GTK_WIDGET(view_));
  if (options.backdrop_cutout) cutout_ = std::make_unique<BackdropCutout>(window_, GTK_WIDGET(view_));
  if (options.keeps_keyboard) keeper_ = std::make_unique<KeyboardKeeper>(window_);
  load_finished_ = options.on_load_finished;
  print_ = options.on_print;
  web_process_ended_ = options.on_web_process_ended;
  connect_signals();

  std::string url = asset_url(options.url);
  if (!is_asset_url(url)) allowed_once_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (options.visible) {
    gtk_widget_show(window_);
  } else {
    gtk_widget_realize(window_);
  }
}

void WebWindow::connect_signals() {
  g_signal_connect(content_, "script-message-with-reply-received::tarvio", G_CALLBACK(&on_message), this);
  if (cutout_) {
    g_signal_connect(content_, "script-message-with-reply-received::tarvioCutout", G_CALLBACK(&on_cutout_message),
                     this);
  }
  if (transparent_) g_signal_connect_after(view_, "draw", G_CALLBACK(&on_view_draw), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_state), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&on_button_press), this);
  g_signal_connect_after(view_, "realize", G_CALLBACK(&pass_every_pointer_move), nullptr);
  if (load_finished_) g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  if (print_) g_signal_connect(view_, "print", G_CALLBACK(&on_print), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
  g_signal_connect(window_, "draw", G_CALLBACK(&on_draw), this);
  if (corner_radius_ > 0) g_signal_connect(window_, "size-allocate", G_CALLBACK(&on_size_allocate), this);
}

gboolean WebWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // With the backdrop as its X background, the window starts each draw from
  // it already.
  if (window->backdrop_surface_ != nullptr && window->background_ == nullptr) {
    window->paint_backdrop(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  }
  // A cut-out draws the page where it shows, and the rest itself.
  if (window->cutout_ && window->cutout_->draw_window(cr)) return TRUE;
  return FALSE;  // the page draws over it
}

// Runs after the view drew its page: the page shows at the alphas it was
// given.
gboolean WebWindow::on_view_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (!window->alpha_rects_.empty() && window->shows_alpha()) window->fade_page(cr);
  if (!window->shadows_.empty() && window->shows_alpha()) window->draw_shadows(cr);
  return FALSE;
}

// Whether what this window draws can show through: a compositor runs and the
// window has an alpha channel. Anywhere else a lowered alpha would only
// darken the page.
bool WebWindow::shows_alpha() const {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  return gdk_screen_is_composited(screen) && gtk_widget_get_visual(window_) == gdk_screen_get_rgba_visual(screen);
}

// The view draws into the frame GTK starts afresh for each draw, so the
// alphas go on over exactly what the page shows now. Walked from the top:
// a rectangle takes only what no later one holds.
void WebWindow::fade_page(cairo_t* cr) const {
  cairo_region_t* above = cairo_region_create();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  for (auto it = alpha_rects_.rbegin(); it != alpha_rects_.rend(); ++it) {
    const cairo_rectangle_int_t box = int_rect(it->rect);
    if (it->alpha < 1.0) {
      cairo_region_t* own = cairo_region_create_rectangle(&box);
      cairo_region_subtract(own, above);
      cairo_save(cr);
      gdk_cairo_region(cr, own);
      cairo_clip(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, std::clamp(it->alpha, 0.0, 1.0));
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_region_destroy(own);
    }
    cairo_region_union_rectangle(above, &box);
  }
  cairo_restore(cr);
  cairo_region_destroy(above);
}

namespace {

// How much of a pixel's width [x, x + 1) a Gaussian-blurred edge pair from
// `from` to `to` covers, deviation sigma: the blurred box along one axis.
double blurred_cover(double x, double from, double to, double sigma) {
  const double centre = x + 0.5;
  const double scale = 1.0 / (sigma * std::numbers::sqrt2);
  return 0.5 * (std::erf((centre - from) * scale) - std::erf((centre - to) * scale));
}

cairo_rectangle_int_t grown(const Rect& r, int by) {
  return {static_cast<int>(r.x) - by, static_cast<int>(r.y) - by, static_cast<int>(r.width) + 2 * by,
          static_cast<int>(r.height) + 2 * by};
}

// Where the shadows may show: their reach around their boxes, outside every
// box and every part kept clear.
cairo_region_t* shadow_region(const std::vector<BoxShadow>& shadows, const std::vector<Rect>& keep_clear) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& shadow : shadows) {
    const cairo_rectangle_int_t reach = grown(shadow.box, shadow.reach());
    cairo_region_union_rectangle(region, &reach);
  }
  for (const auto& shadow : shadows) {
    const cairo_rectangle_int_t box = int_rect(shadow.box);
    cairo_region_subtract_rectangle(region, &box);
  }
  for (const auto& clear : keep_clear) {
    const cairo_rectangle_int_t box = int_rect(clear);
    cairo_region_subtract_rectangle(region, &box);
  }
  return region;
}

}  // namespace

// The blurred box as alphas (an A8 surface the box's size plus the blur on
// every side), kept by size and blur.
cairo_surface_t* WebWindow::shadow_mask(const BoxShadow& shadow) const {
  const auto key = std::make_tuple(shadow.box.width, shadow.box.height, shadow.blur);
  if (auto found = shadow_masks_.find(key); found != shadow_masks_.end()) return found->second.get();
  const int blur = std::max(shadow.blur, 0);
  const int width = static_cast<int>(shadow.box.width) + 2 * blur;
  const int height = static_cast<int>(shadow.box.height) + 2 * blur;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  const double sigma = std::max(blur / 2.0, 0.01);
  std::vector<double> across(static_cast<std::size_t>(width));
  std::vector<double> down(static_cast<std::size_t>(height));
  for (int x = 0; x < width; ++x) across[x] = blurred_cover(x, blur, blur + static_cast<double>(shadow.box.width), sigma);
  for (int y = 0; y < height; ++y) down[y] = blurred_cover(y, blur, blur + static_cast<double>(shadow.box.height), sigma);
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) data[y * stride + x] = static_cast<unsigned char>(std::lround(255.0 * across[x] * down[y]));
  }
  cairo_surface_mark_dirty(mask);
  // A handful of sizes at most live at once; a resize makes new ones.
  if (shadow_masks_.size() >= 8) shadow_masks_.clear();
  shadow_masks_.emplace(key, std::shared_ptr<cairo_surface_t>(mask, cairo_surface_destroy));
  return mask;
}

// The view left in the shadows' reach whatever its page once drew there: it
// is cleared, then each shadow is laid on, bottom to top.
void WebWindow::draw_shadows(cairo_t* cr) const {
  cairo_region_t* region = shadow_region(shadows_, shadow_keep_clear_);
  cairo_save(cr);
  gdk_cairo_region(cr, region);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const auto& shadow : shadows_) {
    cairo_set_source_rgba(cr, shadow.red, shadow.green, shadow.blue,
                          std::clamp(shadow.alpha * shadow.opacity, 0.0, 1.0));
    const int blur = std::max(shadow.blur, 0);
    cairo_mask_surface(cr, shadow_mask(shadow), static_cast<double>(shadow.box.x + shadow.offset_x - blur),
                       static_cast<double>(shadow.box.y + shadow.offset_y - blur));
  }
  cairo_restore(cr);
  cairo_region_destroy(region);
}

// A web view that becomes visible makes the window's next draw wait for the
// page's first frame, and a backdrop painted in that draw waits as long. The
// X server paints a window's background pixmap the moment it maps, with no
// draw at all: the backdrop, shaded, goes there too. The pixels go up as they
// are (no scaling, the plain 24-bit visual, which is where a window shows
// black before its first draw), and the shade is laid on in the server.
void WebWindow::set_x_background() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  const int width = static_cast<int>(backdrop_->width());
  const int height = static_cast<int>(backdrop_->height());
  const int scale = gdk_window_get_scale_factor(gdk);
  GdkVisual* visual = gdk_window_get_visual(gdk);
  if (gdk_window_get_width(gdk) * scale != width || gdk_window_get_height(gdk) * scale != height ||
      gdk_visual_get_depth(visual) != 24) {
    return;
  }
  Display* dpy = GDK_WINDOW_XDISPLAY(gdk);
  Visual* xvisual = gdk_x11_visual_get_xvisual(visual);
  // The pixels go up once: ahead of this call, off the main loop, when the
  // backdrop was uploaded (the server's copy is the backdrop's, and lives as
  // long as it), else here. A window that shows cut-outs keeps them
  // undimmed and takes the background from them in the server.
  const ServerPicture* server = backdrop_->server_picture();
  const unsigned long uploaded =
      server != nullptr ? server->pixmap() : XCreatePixmap(dpy, GDK_WINDOW_XID(gdk), width, height, 24);
  GC gc = XCreateGC(dpy, uploaded, 0, nullptr);
  if (server == nullptr) {
    XImage* image = XCreateImage(dpy, xvisual, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(backdrop_->pixels())), width,
                                 height, 32, width * 4);
    XPutImage(dpy, uploaded, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr;  // the backdrop's, not the image's
    XDestroyImage(image);
  }
  if (cutout_) {
    bright_pixmap_ = server != nullptr ? 0 : uploaded;  // freed with the window only when made here
    bright_ = cairo_xlib_surface_create(dpy, uploaded, xvisual, width, height);
  }
  if (cutout_ || server != nullptr) {
    background_pixmap_ = XCreatePixmap(dpy, GDK_WINDOW_XID(gdk), width, height, 24);
    XCopyArea(dpy, uploaded, background_pixmap_, gc, 0, 0, width, height, 0, 0);
  } else {
    background_pixmap_ = uploaded;
  }
  XFreeGC(dpy, gc);
  background_ = cairo_xlib_surface_create(dpy, background_pixmap_, xvisual, width, height);
  cairo_surface_set_device_scale(background_, scale, scale);
  if (backdrop_shade_ > 0) {
    cairo_t* cr = cairo_create(background_);
    cairo_set_source_rgba(cr, 0, 0, 0, backdrop_shade_);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Sent before the window maps, or it maps showing a black pixmap.
  cairo_surface_flush(background_);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(background_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gdk, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_pattern_destroy(pattern);
  if (cutout_) {
    // The cut-out paints in device pixels: the same pixmap, unscaled.
    dimmed_ = cairo_xlib_surface_create(dpy, background_pixmap_, xvisual, width, height);
    cutout_->set_pixmaps(bright_, dimmed_);
  }
}

void WebWindow::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  static_cast<WebWindow*>(self)->cut_corners(allocation->width, allocation->height);
}

// Rounded corners show through only with a compositor; without one the
// window is cut to them.
void WebWindow::cut_corners(int width, int height) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  cairo_region_t* shape = rounded_region(width, height, corner_radius_);
  gtk_widget_shape_combine_region(window_, shape);
  cairo_region_destroy(shape);
}

void WebWindow::follow_compositing(bool composited) {
  assert_main_thread("WebWindow::follow_compositing");
  if (destroyed_) return;
  if (corner_radius_ > 0) {
    cut_corners(gtk_widget_get_allocated_width(window_), gtk_widget_get_allocated_height(window_));
  }
  // A window that paints a backdrop is opaque anyway. One that already has
  // an alpha visual keeps it when the compositor goes: its shape keeps the
  // black of its see-through pixels out of sight.
  if (composited && transparent_ && !backdrop_ && !cutout_ && !shows_alpha()) take_alpha_visual();
  if (!alpha_rects_.empty()) gtk_widget_queue_draw(window_);
}

// A window's visual is fixed when its native window is made: it gets a new
// one, shown again as it was, with the pass-through it had (the shapes are
// the widget's own and go over by themselves).
void WebWindow::take_alpha_visual() {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  if (rgba == nullptr) return;
  const bool shown = gtk_widget_get_visible(window_);
  const bool active = gtk_window_is_active(GTK_WINDOW(window_));
  if (shown) gtk_widget_hide(window_);
  gtk_widget_unrealize(window_);
  gtk_widget_set_visual(window_, rgba);
  gtk_widget_realize(window_);
  if (ignore_cursor_) pass_pointer_through(gtk_widget_get_window(window_), true);
  if (!shown) return;
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), active);
  gtk_widget_show(window_);
  if (active) {
    const std::uint32_t time = user_time(gtk_widget_get_display(window_));
    gtk_window_present_with_time(GTK_WINDOW(window_), time != 0 ? time : GDK_CURRENT_TIME);
  }
}

void WebWindow::paint_backdrop(cairo_t* cr, double width, double height) const {
  cairo_save(cr);
  cairo_scale(cr, width / backdrop_->width(), height / backdrop_->height());
  cairo_set_source_surface(cr, backdrop_surface_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  if (backdrop_shade_ > 0) {
    cairo_set_source_rgba(cr, 0, 0, 0, backdrop_shade_);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

void WebWindow::release_backdrop() {
  // Called from the window's destroy handler too, when its GDK window is gone.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (background_ != nullptr && gdk != nullptr && !gdk_window_is_destroyed(gdk)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(gdk, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (cutout_) cutout_->release_pixmaps();
  if (dimmed_ != nullptr) cairo_surface_destroy(std::exchange(dimmed_, nullptr));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window_));
  free_backdrop(dpy, std::exchange(backdrop_surface_, nullptr),
                {std::exchange(background_, nullptr), std::exchange(background_pixmap_, 0)},
                {std::exchange(bright_, nullptr), std::exchange(bright_pixmap_, 0)});
  let_go_of(dpy, backdrop_);
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  // The windows that lived in a dead web process would stay blank: load their
  // page again, which starts a new process. Pages keep no state the back end
  // needs; they ask for it again when they load.
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (window->web_process_ended_) {
    std::fprintf(stderr, "window %s: web process ended (%d)\n", window->label_.c_str(), static_cast<int>(reason));
    auto keep = window->shared_from_this();
    window->web_process_ended_(*window);
    return;
  }
  std::fprintf(stderr, "window %s: web process ended (%d); reloading\n", window->label_.c_str(),
               static_cast<int>(reason));
  webkit_web_view_reload(view);
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED || window->destroyed_) return;
  auto keep = window->shared_from_this();
  window->load_finished_(*window);
}

gboolean WebWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return FALSE;
  auto keep = window->shared_from_this();
  return window->print_(*window) ? TRUE : FALSE;
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->host_.on_script_message(*window, value, reply);
  return TRUE;
}

gboolean WebWindow::on_cutout_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const auto message = parse_cutout_message(text != nullptr ? text : "");
  g_free(text);
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = nullptr;
  if (message && message->op == CutoutMessage::Op::Ready && window->cutout_) {
    // Answered when the backdrop is in place, which may be a moment later.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    window->cutout_->ask_ready([reply, context](bool ready) {
      JSCValue* later = jsc_value_new_boolean(context, ready);
      webkit_script_message_reply_return_value(reply, later);
      g_object_unref(later);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
    return TRUE;
  }
  if (message && message->op == CutoutMessage::Op::Ready) {
    answer = jsc_value_new_boolean(context, FALSE);
  } else {
    if (message && window->cutout_) window->cutout_->take(message->cutout, message->paints);
    answer = jsc_value_new_null(context);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Our own pages, blank frames, and the one page the back end loaded itself
  // pass; every other origin is refused.
  if (is_asset_url(uri) || uri == "about:blank") return FALSE;
  if (!window->allowed_once_.empty() && uri == window->allowed_once_) {
    window->allowed_once_.clear();
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  WindowEvent event = window->event_of(WindowEventKind::CloseRequested);
  window->host_.on_window_event(*window, event);
  return event.prevent_close ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  auto keep = window->shared_from_this();
  window->destroyed_ = true;
  window->release_backdrop();
  window->cutout_.reset();
  window->keeper_.reset();
  WindowEvent event = window->event_of(WindowEventKind::Destroyed);
  window->host_.on_window_event(*window, event);
  window->host_.on_window_destroyed(window->label_);
}

gboolean WebWindow::on_focus(GtkWidget*, GdkEventFocus* focus, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  WindowEvent event = window->event_of(WindowEventKind::Focused);
  event.focused = focus->in != 0;
  window->host_.on_window_event(*window, event);
  return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* state, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->minimized_ = (state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* press, gpointer self) {
  if (press->button == 1 && press->type == GDK_BUTTON_PRESS) {
    static_cast<WebWindow*>(self)->last_press_ =
        Press{static_cast<int>(press->x_root), static_cast<int>(press->y_root), press->time};
  }
  return FALSE;  // the page handles the press as usual
}

Result<void> WebWindow::show() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window_), w.focus_on_show_);
    if (w.focus_on_show_) {
      // Mapped with the time of the user's latest action, so the window
      // manager lets it take the focus it is built to take.
      gtk_widget_realize(w.window_);
      GdkWindow* gdk = gtk_widget_get_window(w.window_);
      const std::uint32_t time = user_time(gtk_widget_get_display(w.window_));
      if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk) && time != 0) gdk_x11_window_set_user_time(gdk, time);
    }
    gtk_widget_show(w.window_);
    return {};
  });
}

Result<void> WebWindow::show_inactive() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window_), FALSE);
    gtk_widget_show(w.window_);
    return {};
  });
}

Result<void> WebWindow::hide() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_widget_hide(w.window_);
    return {};
  });
}

Result<void> WebWindow::minimize() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(w.window_));
    w.minimized_ = true;
    return {};
  });
}

Result<void> WebWindow::unminimize() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_window_deiconify(GTK_WINDOW(w.window_));
    w.minimized_ = false;
    return {};
  });
}

Result<void> WebWindow::set_focus() { return set_focus_at(0); }

Result<void> WebWindow::set_focus_at(std::uint32_t event_time) {
  return on_main<void>([event_time](WebWindow& w) -> Result<void> {
    const std::uint32_t time = event_time != 0 ? event_time : user_time(gtk_widget_get_display(w.window_));
    gtk_window_present_with_time(GTK_WINDOW(w.window_), time != 0 ? time : GDK_CURRENT_TIME);
    return {};
  });
}

Result<void> WebWindow::destroy() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_widget_destroy(w.window_);
    return {};
  });
}

Result<void> WebWindow::set_logical_position(double x, double y) {
  return on_main<void>([x, y](WebWindow& w) -> Result<void> {
    gtk_window_move(GTK_WINDOW(w.window_), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return {};
  });
}

Result<void> WebWindow::set_physical_position(int x, int y) {
  return on_main<void>([x, y](WebWindow& w) -> Result<void> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    gtk_window_move(GTK_WINDOW(w.window_), x / scale, y / scale);
    return {};
  });
}

Result<void> WebWindow::set_logical_size(double width, double height) {
  return on_main<void>([width, height](WebWindow& w) -> Result<void> {
    resize_window(GTK_WINDOW(w.window_), std::max(1, static_cast<int>(std::lround(width))),
                  std::max(1, static_cast<int>(std::lround(height))));
    return {};
  });
}

Result<void> WebWindow::set_physical_size(int width, int height) {
  return on_main<void>([width, height](WebWindow& w) -> Result<void> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    resize_window(GTK_WINDOW(w.window_), std::max(1, width / scale), std::max(1, height / scale));
    return {};
  });
}

Result<Position> WebWindow::outer_position() {
  return on_main<Position>([](WebWindow& w) -> Result<Position> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    if (GdkWindow* gdk = gtk_widget_get_window(w.window_)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return Position{frame.x * scale, frame.y * scale};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window_), &x, &y);
    return Position{x * scale, y * scale};
  });
}

Result<Size> WebWindow::outer_size() {
  return on_main<Size>([](WebWindow& w) -> Result<Size> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    if (GdkWindow* gdk = gtk_widget_get_window(w.window_)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return Size{frame.width * scale, frame.height * scale};
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
    return Size{width * scale, height * scale};
  });
}

Result<double> WebWindow::scale_factor() {
  return on_main<double>([](WebWindow& w) -> Result<double> {
    return static_cast<double>(gtk_widget_get_scale_factor(w.window_));
  });
}

Result<std::optional<Monitor>> WebWindow::current_monitor() {
  return on_main<std::optional<Monitor>>([](WebWindow& w) -> Result<std::optional<Monitor>> {
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (gdk == nullptr) return std::optional<Monitor>{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(w.window_), gdk);
    if (monitor == nullptr) return std::optional<Monitor>{};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return std::optional<Monitor>(Monitor{model != nullptr ? model : "",
                                          {area.x * scale, area.y * scale},
                                          {area.width * scale, area.height * scale},
                                          static_cast<double>(scale)});
  });
}

Result<bool> WebWindow::is_focused() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(w.window_)) != 0; });
}

Result<bool> WebWindow::holds_input_focus() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> {
    return gtk_window_is_active(GTK_WINDOW(w.window_)) || holds_x_focus(w.window_);
  });
}

namespace {

// WebKitGTK shows a select's list in a GTK_WINDOW_POPUP toplevel of our own
// process, transient for (or attached to) the view's window, and grabs the
// keyboard for it: the view's window reads as inactive meanwhile.
bool is_popup_of(GtkWindow* candidate, GtkWidget* owner) {
  if (GTK_WIDGET(candidate) == owner || gtk_window_get_window_type(candidate) != GTK_WINDOW_POPUP) return false;
  if (!gtk_widget_get_mapped(GTK_WIDGET(candidate))) return false;
  if (GTK_WIDGET(gtk_window_get_transient_for(candidate)) == owner) return true;
  GtkWidget* attached = gtk_window_get_attached_to(candidate);
  return attached != nullptr && gtk_widget_get_toplevel(attached) == owner;
}

}  // namespace

Result<bool> WebWindow::has_open_popup() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item != nullptr && !found; item = item->next) {
      found = is_popup_of(GTK_WINDOW(item->data), w.window_);
    }
    g_list_free(toplevels);
    return found;
  });
}

Result<bool> WebWindow::is_visible() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> { return gtk_widget_get_visible(w.window_) != 0; });
}

Result<bool> WebWindow::is_minimized() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> { return w.minimized_; });
}

Result<bool> WebWindow::is_always_on_top() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> { return w.above_; });
}

Result<void> WebWindow::set_always_on_top(bool on) {
  return on_main<void>([on](WebWindow& w) -> Result<void> {
    gtk_window_set_keep_above(GTK_WINDOW(w.window_), on);
    w.above_ = on;
    return {};
  });
}

Result<void> WebWindow::set_skip_taskbar(bool skip) {
  return on_main<void>([skip](WebWindow& w) -> Result<void> {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window_), skip);
    return {};
  });
}

Result<void> WebWindow::set_title(const std::string& title) {
  return on_main<void>([title](WebWindow& w) -> Result<void> {
    gtk_window_set_title(GTK_WINDOW(w.window_), title.c_str());
    return {};
  });
}

Result<void> WebWindow::set_ignore_cursor_events(bool ignore) {
  return on_main<void>([ignore](WebWindow& w) -> Result<void> {
    gtk_widget_realize(w.window_);
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (gdk == nullptr) return fail(ErrorCode::Unavailable, "window has no native window");
    w.ignore_cursor_ = ignore;
    set_pointer_pass_through(gdk, ignore);
    return {};
  });
}

Result<void> WebWindow::set_shape_hole(const std::optional<ShapeHole>& hole) {
  return on_main<void>([hole](WebWindow& w) -> Result<void> {
    // The bounding shape (X Shape extension): outside it the window has no
    // pixels at all, so the screen shows what lies below even without a
    // compositor, and screen captures see the same.
    gtk_widget_realize(w.window_);
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (gdk == nullptr) return fail(ErrorCode::Unavailable, "window has no native window");
    if (!hole) {
      gdk_window_shape_combine_region(gdk, nullptr, 0, 0);
      return {};
    }
    const cairo_rectangle_int_t all{0, 0, 32767, 32767};
    // GDK regions are in logical pixels, as the hole is.
    const cairo_rectangle_int_t cut{static_cast<int>(std::floor(hole->x)), static_cast<int>(std::floor(hole->y)),
                                    static_cast<int>(std::ceil(hole->x + hole->width) - std::floor(hole->x)),
                                    static_cast<int>(std::ceil(hole->y + hole->height) - std::floor(hole->y))};
    cairo_region_t* region = cairo_region_create_rectangle(&all);
    cairo_region_subtract_rectangle(region, &cut);
    gdk_window_shape_combine_region(gdk, region, 0, 0);
    cairo_region_destroy(region);
    gdk_display_sync(gdk_window_get_display(gdk));
    return {};
  });
}

Result<void> WebWindow::hide_and_sync() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_widget_hide(w.window_);
    // The unmap reaches the server before this returns.
    gdk_display_sync(gtk_widget_get_display(w.window_));
    return {};
  });
}

Result<void> WebWindow::raise() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    if (GdkWindow* gdk = gtk_widget_get_window(w.window_)) gdk_window_raise(gdk);
    return {};
  });
}

Result<void> WebWindow::set_shape(const std::optional<std::vector<Rect>>& rects) {
  return on_main<void>([rects](WebWindow& w) -> Result<void> {
    // Kept by the widget, so it holds across unrealize and realize.
    if (!rects) {
      gtk_widget_shape_combine_region(w.window_, nullptr);
      return {};
    }
    cairo_region_t* region = cairo_region_create();
    for (const auto& r : *rects) {
      const cairo_rectangle_int_t piece = int_rect(r);
      cairo_region_union_rectangle(region, &piece);
    }
    gtk_widget_shape_combine_region(w.window_, region);
    cairo_region_destroy(region);
    return {};
  });
}

Result<void> WebWindow::set_alpha_rects(const std::vector<AlphaRect>& rects) {
  return on_main<void>([rects](WebWindow& w) -> Result<void> {
    if (rects == w.alpha_rects_) return {};
    // What the old and the new rectangles cover is drawn again.
    cairo_region_t* changed = cairo_region_create();
    for (const std::vector<AlphaRect>* list : {&std::as_const(w.alpha_rects_), &rects}) {
      for (const auto& r : *list) {
        const cairo_rectangle_int_t box = int_rect(r.rect);
        cairo_region_union_rectangle(changed, &box);
      }
    }
    w.alpha_rects_ = rects;
    gtk_widget_queue_draw_region(w.window_, changed);
    cairo_region_destroy(changed);
    return {};
  });
}

Result<void> WebWindow::set_box_shadows(const std::vector<BoxShadow>& shadows, const std::vector<Rect>& keep_clear) {
  return on_main<void>([shadows, keep_clear](WebWindow& w) -> Result<void> {
    if (shadows == w.shadows_ && keep_clear == w.shadow_keep_clear_) return {};
    // The old and the new shadows' reach is drawn again.
    cairo_region_t* changed = cairo_region_create();
    for (const std::vector<BoxShadow>* list : {&std::as_const(w.shadows_), &shadows}) {
      for (const auto& shadow : *list) {
        const cairo_rectangle_int_t reach = grown(shadow.box, shadow.reach());
        cairo_region_union_rectangle(changed, &reach);
      }
    }
    w.shadows_ = shadows;
    w.shadow_keep_clear_ = keep_clear;
    gtk_widget_queue_draw_region(w.window_, changed);
    cairo_region_destroy(changed);
    return {};
  });
}

Result<bool> WebWindow::is_maximized() {
  return on_main<bool>([](WebWindow& w) -> Result<bool> {
    return gtk_window_is_maximized(GTK_WINDOW(w.window_)) != 0;
  });
}

Result<void> WebWindow::toggle_maximize() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    if (gtk_window_is_maximized(GTK_WINDOW(w.window_))) {
      gtk_window_unmaximize(GTK_WINDOW(w.window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window_));
    }
    return {};
  });
}

Result<void> WebWindow::start_dragging() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    if (w.last_press_) {
      gtk_window_begin_move_drag(GTK_WINDOW(w.window_), 1, w.last_press_->x_root, w.last_press_->y_root,
                                 w.last_press_->time);
      return {};
    }
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w.window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

Result<void> WebWindow::set_backdrop(std::shared_ptr<const Backdrop> backdrop, double shade) {
  return on_main<void>([backdrop = std::move(backdrop), shade](WebWindow& w) -> Result<void> {
    w.release_backdrop();
    if (backdrop && backdrop->width() > 0 && backdrop->height() > 0) {
      // The surface only borrows the pixels; backdrop_ keeps them alive.
      auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(backdrop->pixels()));
      const int width = static_cast<int>(backdrop->width());
      w.backdrop_surface_ = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width,
                                                                static_cast<int>(backdrop->height()), width * 4);
      w.backdrop_ = backdrop;
      w.backdrop_shade_ = std::clamp(shade, 0.0, 1.0);
      w.set_x_background();
    }
    if (w.cutout_) w.cutout_->settle();
    gtk_widget_queue_draw(w.window_);
    return {};
  });
}

Result<void> WebWindow::share_pixels(const std::string& name, std::shared_ptr<const SharedPixels> pixels) {
  if (!pixels) return fail(ErrorCode::InvalidArgument, "no pixels to share");
  // Waits for the main thread, so the message leaves before any answer the
  // caller sends the page afterwards.
  return on_main<void>([name, pixels](WebWindow& w) -> Result<void> {
    const int fd = dup(pixels->fd());
    if (fd < 0) return fail(ErrorCode::Io, "cannot pass the pixels' file");
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
    GVariant* parameters = g_variant_new(page_messages::kSharedPixelsFormat, name.c_str(), pixels->width(),
                                         pixels->height());
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(page_messages::kSharedPixels, parameters, fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(w.view_, message, nullptr, nullptr, nullptr);
    return {};
  });
}

namespace {

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> answered(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // An error is the script's own (it ran) or the engine's (the process went,
  // the page was closed): only a value is sure to come from the page.
  if (error != nullptr) g_error_free(error);
  if (value == nullptr) return;
  g_object_unref(value);
  (*answered)();
}

}  // namespace

Result<void> WebWindow::probe_page(std::function<void()> answered) {
  return on_main<void>([answered = std::move(answered)](WebWindow& w) -> Result<void> {
    webkit_web_view_evaluate_javascript(w.view_, "0", -1, nullptr, nullptr, nullptr, &on_probe_answer,
                                        new std::function<void()>(answered));
    return {};
  });
}

Result<void> WebWindow::accept_input() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    input_order::accept_input(w.view_);
    return {};
  });
}

Result<void> WebWindow::eval(const std::string& script) {
  // On the main thread the script is handed over without copies: the pin
  // host's snapshots run to megabytes and go out on every drag step.
  if (is_main_thread()) {
    if (destroyed_) return std::unexpected(gone());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  }
  return on_main<void>([script](WebWindow& w) -> Result<void> {
    webkit_web_view_evaluate_javascript(w.view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

Result<std::string> WebWindow::url() {
  return on_main<std::string>([](WebWindow& w) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.view_);
    return std::string(uri != nullptr ? uri : "");
  });
}

}  // namespace platform::gtk
