// SPDX-License-Identifier: MIT
#include "platform/gtk/resting_pointer.hpp"

#include <optional>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/input_order.hpp"

namespace platform::gtk::resting_pointer {
namespace {

constexpr const char* kStateKey = "tarvio-resting-pointer";
constexpr auto kButtons = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                                       GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

// Where the toplevel stands on the screen, as a configure event tells it.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

struct Follower {
  GtkWidget* view = nullptr;  // lives as long as the toplevel holding this
  guint pending = 0;          // the move to send, once the window is placed
  // Where the last configure event left the toplevel. One that leaves it
  // there (a restack, the window manager's own copy of a move) moves nothing
  // under the pointer.
  std::optional<Placement> placed;
  ~Follower() {
    if (pending != 0) g_source_remove(pending);
  }
};

// The pointer over a window: its position there and on the screen, and the
// buttons and keys held.
struct PointerSpot {
  double x = 0, y = 0;
  double x_root = 0, y_root = 0;
  GdkModifierType state{};
};

// Where `pointer` is over `window`. Nothing while one of `unless_held` is
// held; the window's place on the screen (a second round trip to the X
// server) is then not asked for.
std::optional<PointerSpot> pointer_spot(GdkWindow* window, GdkDevice* pointer, GdkModifierType unless_held) {
  PointerSpot spot;
  gdk_window_get_device_position_double(window, pointer, &spot.x, &spot.y, &spot.state);
  if ((spot.state & unless_held) != 0) return std::nullopt;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  spot.x_root = origin_x + spot.x;
  spot.y_root = origin_y + spot.y;
  return spot;
}

// A pointer move at the pointer's position over the view, the way of the
// user's own input. (Not through GDK's queue: a move waits there until
// another event or the window's next frame comes.)
void send_move(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(view);
  if (window == nullptr || !gtk_widget_get_mapped(view)) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  if (pointer == nullptr) return;
  const auto spot = pointer_spot(window, pointer, kButtons);
  if (!spot) return;
  // Over this window, not over another one above it (a dialog of ours).
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(window)) return;
  GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
  move->motion.window = GDK_WINDOW(g_object_ref(window));
  move->motion.send_event = TRUE;
  move->motion.time = GDK_CURRENT_TIME;
  move->motion.x = spot->x;
  move->motion.y = spot->y;
  move->motion.x_root = spot->x_root;
  move->motion.y_root = spot->y_root;
  move->motion.state = spot->state;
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

// Asked once GTK has taken the new place (its own handlers run after the
// signal's), at most once per turn of the loop.
void move_when_settled(Follower& follower) {
  if (follower.pending == 0) follower.pending = g_idle_add(&on_settled, &follower);
}

// Each time the window is mapped: the place its last pointer event was told
// against may be gone.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  move_when_settled(*static_cast<Follower*>(data));
  return FALSE;
}

// Each time the window is moved or resized; a configure event that leaves it
// where it was asks the server nothing.
gboolean on_configured(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  const Placement now{event->x, event->y, event->width, event->height};
  if (follower->placed == now) return FALSE;
  follower->placed = now;
  move_when_settled(*follower);
  return FALSE;
}

}  // namespace

void place_enter(GdkEvent* event) {
  if (event->type != GDK_ENTER_NOTIFY || event->crossing.window == nullptr) return;
  GdkDevice* pointer = gdk_event_get_device(event);
  if (pointer == nullptr || gdk_device_get_source(pointer) == GDK_SOURCE_TOUCHSCREEN) return;
  const auto spot = pointer_spot(event->crossing.window, pointer, GdkModifierType{});
  event->crossing.x = spot->x;
  event->crossing.y = spot->y;
  event->crossing.x_root = spot->x_root;
  event->crossing.y_root = spot->y_root;
}

void follow(GtkWidget* toplevel, GtkWidget* view) {
  assert_main_thread("resting_pointer::follow");
  auto* follower = new Follower;
  follower->view = view;
  g_object_set_data_full(G_OBJECT(toplevel), kStateKey, follower,
                         [](gpointer data) { delete static_cast<Follower*>(data); });
  gtk_widget_add_events(toplevel, GDK_STRUCTURE_MASK);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(&on_configured), follower);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(&on_mapped), follower);
}

}  // namespace platform::gtk::resting_pointer
