// SPDX-License-Identifier: MIT
#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/gtk/gtk_internal.hpp"

namespace platform::gtk {
namespace {

Error gone() { return Error{ErrorCode::NotFound, "window destroyed"}; }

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

std::uint64_t next_instance() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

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
  run_on_main([self, window, view, content] {
    g_signal_handlers_disconnect_by_data(content, self);
    g_signal_handlers_disconnect_by_data(view, self);
    g_signal_handlers_disconnect_by_data(window, self);
    gtk_widget_destroy(window);
  });
}

void WebWindow::build(WebKitWebContext* context, WebKitWebView* related, const WindowOptions& options) {
  content_ = webkit_user_content_manager_new();
  add_script(content_, kBridgeScript);
  for (const auto& script : options.init_scripts) add_script(content_, script.c_str());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tarvio", nullptr);

  // Views related to a live view share its web process (about 55 MiB less
  // per window); the first view starts the process.
  own_process_ = options.own_cpu_drawn_process;
  if (own_process_) related = nullptr;
  GObject* view = related != nullptr
                      ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                           "user-content-manager", content_, nullptr))
                      : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                           "user-content-manager", content_, nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  g_object_unref(content_);  // the view holds it now
  enable_canvas_filters(webkit_web_view_get_settings(view_));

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
  }
  gtk_window_set_decorated(gtk_window, options.decorations);
  if (!options.resizable) {
    fix_size(gtk_window, static_cast<int>(std::lround(options.width)), static_cast<int>(std::lround(options.height)));
  }
  gtk_window_set_keep_above(gtk_window, options.always_on_top);
  above_ = options.always_on_top;
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, options.focused);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (options.own_cpu_drawn_process) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (options.fullscreen) gtk_window_fullscreen(gtk_window);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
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
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_state), this);
  if (load_finished_) g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  if (print_) g_signal_connect(view_, "print", G_CALLBACK(&on_print), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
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

Result<void> WebWindow::show() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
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

Result<void> WebWindow::set_focus() {
  return on_main<void>([](WebWindow& w) -> Result<void> {
    gtk_window_present_with_time(GTK_WINDOW(w.window_), GDK_CURRENT_TIME);
    return {};
  });
}

Result<void> WebWindow::set_focus_at(std::uint32_t event_time) {
  return on_main<void>([event_time](WebWindow& w) -> Result<void> {
    gtk_window_present_with_time(GTK_WINDOW(w.window_), event_time == 0 ? GDK_CURRENT_TIME : event_time);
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
    // An empty input shape (X Shape extension) lets every pointer event
    // through; null restores the normal shape.
    gtk_widget_realize(w.window_);
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (gdk == nullptr) return fail(ErrorCode::Unavailable, "window has no native window");
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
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
      const cairo_rectangle_int_t piece{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                        static_cast<int>(r.height)};
      cairo_region_union_rectangle(region, &piece);
    }
    gtk_widget_shape_combine_region(w.window_, region);
    cairo_region_destroy(region);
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
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w.window_), 1, x, y, GDK_CURRENT_TIME);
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
