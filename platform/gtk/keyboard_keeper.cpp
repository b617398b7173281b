// SPDX-License-Identifier: MIT
#include "platform/gtk/keyboard_keeper.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>

#include "platform/dialog_settle.hpp"
#include "platform/gtk/gtk_internal.hpp"

namespace platform::gtk {
namespace {

// The window manager maps its frame, and answers the activation, within a
// few turns of its loop; a loaded machine may take longer.
constexpr guint kAttemptMs = 20;
constexpr int kAttempts = 100;
// A window manager moves the focus on the button's press, before the page
// under the pointer scrolls; the raw press reaches the listener's own
// connection about then. Looked at once both have come.
constexpr guint kSettleMs = 100;
constexpr auto kWheelFocusWithin = std::chrono::milliseconds(600);
// Taken back once the wheel rests: while it turns, each click would hand the
// focus to the page again.
constexpr auto kWheelRest = std::chrono::milliseconds(300);

Display* x_display_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  return GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

bool viewable(Display* dpy, ::Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Whether the X input focus is on `window` or a window inside it (GDK gives
// a toplevel a child of its own to take the focus).
bool focus_inside(Display* dpy, ::Window window) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const ::Window root = DefaultRootWindow(dpy);
  for (int depth = 0; depth < 8 && focus != None && focus != PointerRoot && focus != root; ++depth) {
    if (focus == window) return true;
    ::Window parent = None, ignored = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, focus, &ignored, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

}  // namespace

bool holds_x_focus(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  Display* dpy = x_display_of(window);
  if (gdk == nullptr || dpy == nullptr || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_mapped(window)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  const bool inside = focus_inside(dpy, GDK_WINDOW_XID(gdk));
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

KeyboardKeeper::KeyboardKeeper(GtkWidget* window) : window_(window), wheel_(listen_to_wheel_clicks()) {
  gtk_widget_add_events(window_, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  map_handler_ = g_signal_connect(window_, "map-event", G_CALLBACK(&on_map), this);
  focus_in_handler_ = g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus_in), this);
  focus_out_handler_ = g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus_out), this);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

KeyboardKeeper::~KeyboardKeeper() {
  stop_timer(attempts_timer_);
  stop_timer(wheel_check_timer_);
  if (window_ == nullptr) return;
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  for (const gulong handler : {map_handler_, focus_in_handler_, focus_out_handler_}) {
    g_signal_handler_disconnect(window_, handler);
  }
}

void KeyboardKeeper::stop_timer(guint& timer) {
  if (timer != 0) g_source_remove(timer);
  timer = 0;
}

gboolean KeyboardKeeper::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<KeyboardKeeper*>(self)->take_focus();
  return FALSE;
}

// The toolkit heard that the window has the focus: no more attempts.
gboolean KeyboardKeeper::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
  stop_timer(static_cast<KeyboardKeeper*>(self)->attempts_timer_);
  return FALSE;
}

gboolean KeyboardKeeper::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* keeper = static_cast<KeyboardKeeper*>(self);
  if (keeper->wheel_ && keeper->attempts_timer_ == 0 && keeper->wheel_check_timer_ == 0) {
    keeper->wheel_check_timer_ = g_timeout_add(kSettleMs, &on_wheel_check, keeper);
  }
  return FALSE;
}

// Only a focus the wheel took is taken back, once the wheel rests.
gboolean KeyboardKeeper::on_wheel_check(gpointer self) {
  auto* keeper = static_cast<KeyboardKeeper*>(self);
  const auto count = keeper->wheel_->count();
  const auto now = std::chrono::steady_clock::now();
  if (!wheel_moved_focus(count, now, kWheelFocusWithin) || !gtk_widget_get_mapped(keeper->window_) ||
      holds_x_focus(keeper->window_)) {
    keeper->wheel_check_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (now - *count.last < kWheelRest) return G_SOURCE_CONTINUE;
  keeper->wheel_check_timer_ = 0;
  keeper->take_focus();
  return G_SOURCE_REMOVE;
}

void KeyboardKeeper::take_focus() {
  stop_timer(attempts_timer_);
  stop_timer(wheel_check_timer_);
  attempts_left_ = kAttempts;
  asked_window_manager_ = false;
  if (attempt()) attempts_timer_ = g_timeout_add(kAttemptMs, &on_attempt, this);
}

gboolean KeyboardKeeper::on_attempt(gpointer self) {
  auto* keeper = static_cast<KeyboardKeeper*>(self);
  if (keeper->attempt()) return G_SOURCE_CONTINUE;
  keeper->attempts_timer_ = 0;
  return G_SOURCE_REMOVE;
}

// One try; true when another should follow.
bool KeyboardKeeper::attempt() {
  if (attempts_left_ <= 0) return false;
  --attempts_left_;
  return focus_step(window_, asked_window_manager_);
}

bool focus_step(GtkWidget* window, bool& asked_window_manager) {
  if (!gtk_widget_get_mapped(window) || holds_x_focus(window)) return false;
  GdkWindow* gdk = gtk_widget_get_window(window);
  Display* dpy = x_display_of(window);
  if (gdk == nullptr || dpy == nullptr) return false;
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!asked_window_manager) {
    // With the time of the user's latest action, as focus stealing
    // prevention asks.
    asked_window_manager = true;
    const std::uint32_t time = user_time(display);
    gtk_window_present_with_time(GTK_WINDOW(window), time != 0 ? time : GDK_CURRENT_TIME);
    return true;
  }
  gdk_x11_display_error_trap_push(display);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  // The window manager did not give it: the server does, with a time later
  // than the focus's last change, which it would refuse otherwise.
  if (viewable(dpy, xid)) XSetInputFocus(dpy, xid, RevertToParent, gdk_x11_get_server_time(gdk));
  gdk_x11_display_error_trap_pop_ignored(display);
  return true;
}

namespace {

// For as long after one of our dialogs closed as the window manager is
// taken to be the one moving the focus.
constexpr int kAfterDialogPolls = static_cast<int>(kDialogFocusSettle / std::chrono::milliseconds(kAttemptMs));

struct AfterDialog {
  GtkWidget* window = nullptr;  // null once the toolkit has finalized it
  // The dialog's ending asked the window manager, with the time of the
  // user's answer: from here on the focus is set at the server.
  bool asked_window_manager = true;
  int polls_left = kAfterDialogPolls;
};

gboolean on_after_dialog_poll(gpointer data) {
  auto* after = static_cast<AfterDialog*>(data);
  if (after->window == nullptr || --after->polls_left < 0 || !gtk_widget_get_mapped(after->window)) {
    return G_SOURCE_REMOVE;
  }
  (void)focus_step(after->window, after->asked_window_manager);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void keep_keys_after_dialog(GtkWidget* window) {
  auto* after = new AfterDialog{window};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&after->window));
  g_timeout_add_full(G_PRIORITY_DEFAULT, kAttemptMs, &on_after_dialog_poll, after, [](gpointer data) {
    auto* done = static_cast<AfterDialog*>(data);
    if (done->window != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(done->window), reinterpret_cast<gpointer*>(&done->window));
    }
    delete done;
  });
}

}  // namespace platform::gtk
