// SPDX-License-Identifier: MIT
// Keys and clicks reach the page in the order the user gave them.
//
// WebKit hands a view's key events to its web process one at a time, each
// after the page has finished the one before, and its mouse events the same
// way on a queue of their own. When the page is slow (a busy machine), one
// queue overtakes the other: a click moves the focus while the keys typed
// before it still wait, and they land in the next field; Ctrl+C typed right
// after a drag reaches the page before the button's release. So a button
// press on a view that still has keys on their way is held here, and so is a
// key that still has button presses or releases on their way, with every
// input event for that view after it, until the page has seen as many of
// those as this process handed on (the bridge's keyEventsSeen and
// pointerEventsSeen); then they go on in their order.
//
// While events wait in WebKit's queues, each of the page's answers shows more
// of them (keys, buttons or moves) than the one before: WebKit sends the next
// as soon as the page acknowledges the last, before our next question. The
// page acknowledges a pointer move only with its next frame, which a page
// busy with a large paint (an overlay's first frame at 4K) gives long after
// it has answered a question, while the press behind the move still waits
// in WebKit's queue. So the page answers after its next frame: an answer
// that then shows no progress means nothing is on its way any more (an event
// the engine kept to itself, or a page that does not count), and held input
// goes on; so does it when no answer comes within kAnswerLimitMs.
//
// A view whose page is not running yet holds all its input until the program
// says the page takes it (accept_input): a snip overlay is shown over its
// frozen screen before its page runs on a busy machine, and the engine would
// hand a drag made meanwhile to a document with no handlers for it.
#include "platform/gtk/input_order.hpp"
#include "platform/gtk/resting_pointer.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace platform::gtk::input_order {
namespace {

constexpr const char* kStateKey = "tarvio-input-order";
// [keys, button presses and releases, moves] seen, or -1, once the frame
// after the question is out (a hidden page, which makes no frames, answers
// at once). The body of an async function.
constexpr const char* kCountScript =
    "const b = window.__TARVIO_IPC__; if (!b || !b.keyEventsSeen) return -1;"
    " if (document.visibilityState === 'visible')"
    "   await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));"
    " return [b.keyEventsSeen(), ...(b.pointerEventsSeen ? b.pointerEventsSeen() : [-1, -1])];";
// How often the page is asked again while it still works through its input.
constexpr guint kAskAgainMs = 8;
// Held input goes on when the page does not answer for this long: a page
// that works through a 4K first frame on a machine with every core busy can
// be silent for several seconds and still take its input in order; one
// silent for longer has hung (the snip watchdog gives an overlay as long).
constexpr guint kAnswerLimitMs = 20000;

// Events of one kind handed to the engine and seen by the page.
struct Tally {
  std::uint64_t sent = 0;     // handed to the engine for this document
  std::uint64_t counted = 0;  // the page's count at its last answer
  std::uint64_t lost = 0;     // handed on but never to be counted by the page

  bool on_their_way() const { return counted + lost < sent; }
  // Whatever the page has not counted yet will not come: stop waiting for it.
  void write_off() { lost = sent > counted ? sent - counted : 0; }
  // True when the page's count moved on.
  bool take(double count) {
    const std::uint64_t page = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    const bool moved = page > counted;
    counted = page;
    return moved;
  }
};

struct ViewInput {
  WebKitWebView* view = nullptr;  // owns this record
  Tally keys;
  Tally buttons;
  double moves_seen = 0;          // the page's count of moves: progress only
  bool answered = false;          // the page answered since the hold began
  bool asking = false;
  bool page_starting = false;     // everything waits until accept_input
  guint timer = 0;                // the next question
  guint answer_timer = 0;         // the limit for the question out now
  std::deque<GdkEvent*> held;

  ~ViewInput() {
    if (timer != 0) g_source_remove(timer);
    if (answer_timer != 0) g_source_remove(answer_timer);
    for (GdkEvent* event : held) gdk_event_free(event);
  }
};

void ask(ViewInput& input);

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

// What the page sees as mousedown and mouseup (GDK's double and triple press
// events come on top of the presses, and the engine makes no event of them).
bool is_button(const GdkEvent* event) {
  return event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE;
}

bool is_pointer(const GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The web view an input event goes to: keys to the focus widget of their
// toplevel, pointer events to the widget of their GDK window.
WebKitWebView* view_of(const GdkEvent* event) {
  if (!is_key(event) && !is_pointer(event)) return nullptr;
  GdkWindow* window = event->any.window;
  if (window == nullptr) return nullptr;
  gpointer data = nullptr;
  gdk_window_get_user_data(window, &data);
  if (data == nullptr || !GTK_IS_WIDGET(data)) return nullptr;
  GtkWidget* widget = GTK_WIDGET(data);
  if (is_key(event)) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    widget = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  }
  return widget != nullptr && WEBKIT_IS_WEB_VIEW(widget) ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

bool entered_view(const GdkEvent* event) {
  gpointer data = nullptr;
  if (event->any.window != nullptr) gdk_window_get_user_data(event->any.window, &data);
  return data != nullptr && WEBKIT_IS_WEB_VIEW(data);
}

// A new document counts from zero.
void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  auto* input = static_cast<ViewInput*>(data);
  input->keys = {};
  input->buttons = {};
  input->moves_seen = 0;
}

ViewInput& state_of(WebKitWebView* view) {
  if (auto* input = static_cast<ViewInput*>(g_object_get_data(G_OBJECT(view), kStateKey))) return *input;
  auto* input = new ViewInput;
  input->view = view;
  g_object_set_data_full(G_OBJECT(view), kStateKey, input, [](gpointer data) { delete static_cast<ViewInput*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), input);
  return *input;
}

void pass_on(ViewInput& input, GdkEvent* event) {
  if (is_key(event)) ++input.keys.sent;
  if (is_button(event)) ++input.buttons.sent;
  gtk_main_do_event(event);
}

// A press waits for the keys before it, a key for the buttons before it.
bool must_wait(const ViewInput& input, const GdkEvent* event) {
  return (event->type == GDK_BUTTON_PRESS && input.keys.on_their_way()) ||
         (is_key(event) && input.buttons.on_their_way());
}

void write_off(ViewInput& input) {
  input.keys.write_off();
  input.buttons.write_off();
}

// Hands on held events in order, up to one that must wait for the page; asks
// the page again for that one.
void release(ViewInput& input) {
  // Handing an event on may close the window; the record lives with the view.
  std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> keep(WEBKIT_WEB_VIEW(g_object_ref(input.view)),
                                                                 &g_object_unref);
  if (input.page_starting) return;
  while (!input.held.empty()) {
    GdkEvent* event = input.held.front();
    if (must_wait(input, event)) {
      if (input.timer == 0) {
        input.timer = g_timeout_add(kAskAgainMs, [](gpointer data) -> gboolean {
          auto* waiting = static_cast<ViewInput*>(data);
          waiting->timer = 0;
          ask(*waiting);
          return G_SOURCE_REMOVE;
        }, &input);
      }
      return;
    }
    input.held.pop_front();
    pass_on(input, event);
    gdk_event_free(event);
  }
  input.answered = false;
}

// The page's counts: keys, buttons and moves, each -1 when it does not count.
std::array<double, 3> counts_of(WebKitWebView* view, GAsyncResult* result) {
  std::array<double, 3> counts{-1, -1, -1};
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
  if (value != nullptr && jsc_value_is_array(value)) {
    for (guint i = 0; i < counts.size(); ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, i);
      if (item != nullptr && jsc_value_is_number(item)) counts[i] = jsc_value_to_double(item);
      if (item != nullptr) g_object_unref(item);
    }
  }
  if (value != nullptr) g_object_unref(value);
  return counts;
}

void on_count(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  const auto [keys, buttons, moves] = counts_of(view, result);
  if (auto* input = static_cast<ViewInput*>(g_object_get_data(G_OBJECT(view), kStateKey))) {
    input->asking = false;
    if (input->answer_timer != 0) g_source_remove(std::exchange(input->answer_timer, 0));
    bool moved = input->keys.take(keys);
    moved = input->buttons.take(buttons) || moved;
    moved = moves > input->moves_seen || moved;
    input->moves_seen = std::max(input->moves_seen, moves);
    // A page that does not count can tell nothing; one that shows no
    // progress since its last answer has nothing on its way any more.
    if (keys < 0) write_off(*input);
    if (buttons < 0) input->buttons.write_off();
    if (input->answered && !moved) write_off(*input);
    input->answered = true;
    release(*input);
  }
  g_object_unref(view);
}

// A page that does not answer (a hung web process) does not keep the
// user's input for ever.
gboolean on_no_answer(gpointer data) {
  auto* input = static_cast<ViewInput*>(data);
  input->answer_timer = 0;
  input->asking = false;  // a late answer is taken as any other
  write_off(*input);
  release(*input);
  return G_SOURCE_REMOVE;
}

void ask(ViewInput& input) {
  if (input.asking) return;
  input.asking = true;
  input.answer_timer = g_timeout_add(kAnswerLimitMs, &on_no_answer, &input);
  webkit_web_view_call_async_javascript_function(input.view, kCountScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_count, g_object_ref(input.view));
}

void hold(ViewInput& input, GdkEvent* event) {
  const bool first = input.held.empty();
  input.held.push_back(gdk_event_copy(event));
  // A page that is not running yet has no count to give.
  if (first && !input.page_starting) ask(input);
}

void handle(GdkEvent* event, gpointer) {
  if (event->type == GDK_ENTER_NOTIFY && entered_view(event)) resting_pointer::place_enter(event);
  WebKitWebView* view = view_of(event);
  if (view == nullptr) {
    gtk_main_do_event(event);
    return;
  }
  ViewInput& input = state_of(view);
  if (input.page_starting || !input.held.empty() || must_wait(input, event)) {
    hold(input, event);
    return;
  }
  pass_on(input, event);
}

}  // namespace

void dispatch(GdkEvent* event) {
  assert_main_thread("input_order::dispatch");
  handle(event, nullptr);
}

void install() {
  assert_main_thread("input_order::install");
  gdk_event_handler_set(&handle, nullptr, nullptr);
}

void hold_until_accepted(WebKitWebView* view) {
  assert_main_thread("input_order::hold_until_accepted");
  state_of(view).page_starting = true;
}

void accept_input(WebKitWebView* view) {
  assert_main_thread("input_order::accept_input");
  ViewInput& input = state_of(view);
  if (!input.page_starting) return;
  input.page_starting = false;
  // What was held goes on in its order: a drag, then the keys after it, each
  // waiting for the page to have seen what came before, as always.
  release(input);
}

}  // namespace platform::gtk::input_order
