// SPDX-License-Identifier: MIT
#include "platform/gtk/resting_pointer.hpp"

#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/input_order.hpp"

namespace platform::gtk::resting_pointer {
namespace {

constexpr const char* kStateKey = "tarvio-resting-pointer";
constexpr auto kButtons = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                                       GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

struct Follower {
  GtkWidget* view = nullptr;  // lives as long as the toplevel holding this
  guint pending = 0;          // the move to send, once the window is placed
  ~Follower() {
    if (pending != 0) g_source_remove(pending);
  }
};

// A pointer move at the pointer's position over the view, the way of the
// user's own input. (Not through GDK's queue: a move waits there until
// another event or the window's next frame comes.)
void send_move(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(view);
  if (window == nullptr || !gtk_widget_get_mapped(view)) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  if (pointer == nullptr) return;
  double x = 0, y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
  if ((state & kButtons) != 0) return;
  // Over this window, not over another one above it (a dialog of ours).
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(window)) return;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
  move->motion.window = GDK_WINDOW(g_object_ref(window));
  move->motion.send_event = TRUE;
  move->motion.time = GDK_CURRENT_TIME;
  move->motion.x = x;
  move->motion.y = y;
  move->motion.x_root = origin_x + x;
  move->motion.y_root = origin_y + y;
  move->motion.state = state;
  gdk_event_set_device(move, pointer);
  gdk_event_set_source_device(move, pointer);
  input_order::dispatch(move);
  gdk_event_free(move);
}

gboolean on_settled(gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  follower->pending = 0;
  send_move(follower->view);
  return G_SOURCE_REMOVE;
}

// Each time the window is mapped or configured: the place its last pointer
// event was told against may be gone. Asked once GTK has taken the new place
// (its own handlers run after this one), at most once per turn of the loop.
gboolean on_placed(GtkWidget*, GdkEvent*, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  if (follower->pending == 0) follower->pending = g_idle_add(&on_settled, follower);
  return FALSE;
}

}  // namespace

void place_enter(GdkEvent* event) {
  if (event->type != GDK_ENTER_NOTIFY || event->crossing.window == nullptr) return;
  GdkDevice* pointer = gdk_event_get_device(event);
  if (pointer == nullptr || gdk_device_get_source(pointer) == GDK_SOURCE_TOUCHSCREEN) return;
  GdkWindow* window = event->crossing.window;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  event->crossing.x = x;
  event->crossing.y = y;
  event->crossing.x_root = origin_x + x;
  event->crossing.y_root = origin_y + y;
}

void follow(GtkWidget* toplevel, GtkWidget* view) {
  assert_main_thread("resting_pointer::follow");
  auto* follower = new Follower{view};
  g_object_set_data_full(G_OBJECT(toplevel), kStateKey, follower,
                         [](gpointer data) { delete static_cast<Follower*>(data); });
  gtk_widget_add_events(toplevel, GDK_STRUCTURE_MASK);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(&on_placed), follower);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(&on_placed), follower);
}

}  // namespace platform::gtk::resting_pointer
