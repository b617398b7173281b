// SPDX-License-Identifier: MIT
// Keys typed before a click reach the page before the click.
//
// WebKit hands a view's key events to its web process one at a time, each
// after the page has finished the one before, but sends a mouse button at
// once on a queue of its own. When the page is slow (a busy machine), typed
// keys wait in the first queue while the click overtakes them: the click
// moves the focus and the waiting keys land in the next field. So a button
// press on a view that still has keys on their way is held here, with every
// input event for that view after it, until the page has seen as many key
// events as this process handed on (the bridge's keyEventsSeen); then they go
// on in their order.
//
// While keys wait in WebKit's queue, each of the page's answers shows more
// keys than the one before: WebKit sends the next key as soon as the page
// acknowledges the last, before our next question. An answer that shows no
// progress means no key is on its way any more (one the engine kept to
// itself, or a page that does not count), and held input goes on; so does it
// when no answer comes within kAnswerLimitMs.
#include "platform/gtk/input_order.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace platform::gtk::input_order {
namespace {

constexpr const char* kStateKey = "tarvio-input-order";
constexpr const char* kCountScript =
    "window.__TARVIO_IPC__ && window.__TARVIO_IPC__.keyEventsSeen ? window.__TARVIO_IPC__.keyEventsSeen() : -1";
// How often the page is asked again while it still works through keys.
constexpr guint kAskAgainMs = 8;
// Held input goes on when the page does not answer for this long.
constexpr guint kAnswerLimitMs = 5000;

struct ViewInput {
  WebKitWebView* view = nullptr;  // owns this record
  std::uint64_t sent = 0;         // key events handed to the engine for this document
  std::uint64_t counted = 0;      // the page's count at its last answer
  std::uint64_t lost = 0;         // handed on but never to be counted by the page
  bool answered = false;          // the page answered since the hold began
  bool asking = false;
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

// A new document counts from zero.
void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  auto* input = static_cast<ViewInput*>(data);
  input->sent = 0;
  input->counted = 0;
  input->lost = 0;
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
  if (is_key(event)) ++input.sent;
  gtk_main_do_event(event);
}

bool keys_on_their_way(const ViewInput& input) { return input.counted + input.lost < input.sent; }

// Whatever the page has not counted yet will not come: stop waiting for it.
void write_off(ViewInput& input) {
  input.lost = input.sent > input.counted ? input.sent - input.counted : 0;
}

// Hands on held events in order, up to a button press that still has keys
// ahead of it; asks the page again for that one.
void release(ViewInput& input) {
  // Handing an event on may close the window; the record lives with the view.
  std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> keep(WEBKIT_WEB_VIEW(g_object_ref(input.view)),
                                                                 &g_object_unref);
  while (!input.held.empty()) {
    GdkEvent* event = input.held.front();
    if (event->type == GDK_BUTTON_PRESS && keys_on_their_way(input)) {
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

// The page's count, or -1 for a page that does not count.
double count_of(WebKitWebView* view, GAsyncResult* result) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  const double count = value != nullptr && jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  if (value != nullptr) g_object_unref(value);
  return count;
}

void on_count(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  const double count = count_of(view, result);
  if (auto* input = static_cast<ViewInput*>(g_object_get_data(G_OBJECT(view), kStateKey))) {
    input->asking = false;
    if (input->answer_timer != 0) g_source_remove(std::exchange(input->answer_timer, 0));
    const std::uint64_t page = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    const bool moved = page > input->counted;
    input->counted = page;
    // No progress since the last answer: nothing is on its way any more.
    if (count < 0 || (input->answered && !moved)) write_off(*input);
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
  webkit_web_view_evaluate_javascript(input.view, kCountScript, -1, nullptr, nullptr, nullptr, &on_count,
                                      g_object_ref(input.view));
}

void hold(ViewInput& input, GdkEvent* event) {
  const bool first = input.held.empty();
  input.held.push_back(gdk_event_copy(event));
  if (first) ask(input);
}

void handle(GdkEvent* event, gpointer) {
  WebKitWebView* view = view_of(event);
  if (view == nullptr) {
    gtk_main_do_event(event);
    return;
  }
  ViewInput& input = state_of(view);
  if (!input.held.empty() || (event->type == GDK_BUTTON_PRESS && keys_on_their_way(input))) {
    hold(input, event);
    return;
  }
  pass_on(input, event);
}

}  // namespace

void install() {
  assert_main_thread("input_order::install");
  gdk_event_handler_set(&handle, nullptr, nullptr);
}

}  // namespace platform::gtk::input_order
