// SPDX-License-Identifier: MIT
// Shared by the GTK implementation files only; src/ and kit/ never see GTK.
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "platform/app.hpp"
#include "platform/main_thread.hpp"

namespace platform::gtk {

extern const char* const kBridgeScript;
extern const char* const kBackdropCutoutScript;

class BackdropCutout;
class KeyboardKeeper;

// The time of the user's latest action, for focus requests: GDK tracks the
// events it sees, and note_user_time adds those it never sees (a grabbed
// hotkey). A window manager that prevents focus stealing lets a window take
// the focus only with a time later than the focused window's last input.
// Main thread.
void note_user_time(std::uint32_t server_time);
std::uint32_t user_time(GdkDisplay* display);

// Lets cairo free the shared memory it uploaded full-screen pictures through,
// once no window uses it any more. Main thread.
void release_idle_upload_pool();

// The event loop's executor: g_idle_add_full at default priority, with a
// destroy-notify that frees the task even when the source never runs.
class GtkMainExecutor final : public MainExecutor {
 public:
  GtkMainExecutor();
  void post(Task task) override;
  void post_after(std::chrono::milliseconds delay, Task task) override;
  bool is_main_thread() const override;

 private:
  GThread* main_thread_;
};

// What a window needs of the application that owns it. Main thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void on_script_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) = 0;
  virtual void on_window_event(Window& window, const WindowEvent& event) = 0;
  virtual void on_window_destroyed(const std::string& label) = 0;
};

// A GtkWindow holding one WebKitWebView with its own content manager.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  // Main thread. related: a live view whose web process this one shares, or null.
  static std::shared_ptr<WebWindow> create(WindowHost& host, WebKitWebContext* context,
                                           WebKitWebView* related, const WindowOptions& options);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> show_inactive() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> set_focus_at(std::uint32_t event_time) override;
  Result<void> destroy() override;
  Result<void> set_logical_position(double x, double y) override;
  Result<void> set_physical_position(int x, int y) override;
  Result<void> set_logical_size(double width, double height) override;
  Result<void> set_physical_size(int width, int height) override;
  Result<Position> outer_position() override;
  Result<Size> outer_size() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<bool> is_focused() override;
  Result<bool> holds_input_focus() override;
  Result<bool> has_open_popup() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_always_on_top() override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_skip_taskbar(bool skip) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> set_shape_hole(const std::optional<ShapeHole>& hole) override;
  Result<void> hide_and_sync() override;
  Result<void> raise() override;
  Result<bool> is_maximized() override;
  Result<void> toggle_maximize() override;
  Result<void> start_dragging() override;
  Result<void> set_backdrop(std::shared_ptr<const Backdrop> backdrop, double shade) override;
  Result<void> share_pixels(const std::string& name, std::shared_ptr<const SharedPixels> pixels) override;
  Result<void> eval(const std::string& script) override;
  Result<void> probe_page(std::function<void()> answered) override;
  Result<void> accept_input() override;
  Result<std::string> url() override;
  Result<void> set_shape(const std::optional<std::vector<Rect>>& rects) override;
  Result<void> set_alpha_rects(const std::vector<AlphaRect>& rects) override;
  Result<void> set_box_shadows(const std::vector<BoxShadow>& shadows, const std::vector<Rect>& keep_clear) override;
  std::uint64_t instance_id() const override { return instance_; }

  // A compositing manager started or stopped on the window's screen. Main
  // thread.
  void follow_compositing(bool composited);

  // Main thread; null once destroyed.
  WebKitWebView* view() const { return destroyed_ ? nullptr : view_; }
  // The view another window may share a web process with, if any.
  WebKitWebView* shared_view() const { return view(); }
  // Main thread; null once destroyed. For dialogs kept above this window.
  GtkWindow* gtk_window() const { return destroyed_ ? nullptr : GTK_WINDOW(window_); }

 private:
  WebWindow(WindowHost& host, std::string label);
  void build(WebKitWebContext* context, WebKitWebView* related, const WindowOptions& options);
  void connect_signals();
  WindowEvent event_of(WindowEventKind kind) const;
  template <typename T, typename F>
  Result<T> on_main(F fn);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_cutout_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer self);
  void paint_backdrop(cairo_t* cr, double width, double height) const;
  void set_x_background();
  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  void cut_corners(int width, int height);
  void fade_page(cairo_t* cr) const;
  void draw_shadows(cairo_t* cr) const;
  cairo_surface_t* shadow_mask(const BoxShadow& shadow) const;
  bool shows_alpha() const;
  void take_alpha_visual();
  void release_backdrop();

  WindowHost& host_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool destroyed_ = false;
  bool minimized_ = false;
  bool above_ = false;
  bool focus_on_show_ = true;
  // Where and when the primary button last went down on the page: a title-bar
  // drag the page asks for starts there, not where the pointer has got to by
  // the time the request arrives.
  struct Press {
    int x_root = 0;
    int y_root = 0;
    std::uint32_t time = 0;
  };
  std::optional<Press> last_press_;
  // A non-asset URL the back end itself loaded (tests open data: pages);
  // navigation to it is allowed once.
  std::string allowed_once_;
  std::function<void(Window&)> load_finished_;
  std::function<bool(Window&)> print_;
  // What the window paints under its page; the surface borrows the
  // backdrop's pixels, so both are released together.
  std::shared_ptr<const Backdrop> backdrop_;
  cairo_surface_t* backdrop_surface_ = nullptr;
  double backdrop_shade_ = 0.0;
  // The shaded backdrop as the X window's background (set_x_background),
  // and the pixmap the surface draws on.
  cairo_surface_t* background_ = nullptr;
  unsigned long background_pixmap_ = 0;
  // The backdrop undimmed on a pixmap of its own, and the background's pixmap
  // unscaled, for a window that shows cut-outs of it (options.backdrop_cutout).
  cairo_surface_t* bright_ = nullptr;
  unsigned long bright_pixmap_ = 0;
  cairo_surface_t* dimmed_ = nullptr;
  std::unique_ptr<BackdropCutout> cutout_;
  std::unique_ptr<KeyboardKeeper> keeper_;
  double corner_radius_ = 0;
  bool transparent_ = false;
  // What set_ignore_cursor_events asked for: a new native window takes it
  // again.
  bool ignore_cursor_ = false;
  std::vector<AlphaRect> alpha_rects_;
  std::vector<BoxShadow> shadows_;
  std::vector<Rect> shadow_keep_clear_;
  // Each shadow's blurred alphas by the box's size and blur, made once: a
  // dragged pin's shadow is drawn for every step.
  mutable std::map<std::tuple<std::int64_t, std::int64_t, int>, std::shared_ptr<cairo_surface_t>> shadow_masks_;
  std::function<void(Window&)> web_process_ended_;
  const std::uint64_t instance_;
};

}  // namespace platform::gtk
