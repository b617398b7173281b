// SPDX-License-Identifier: MIT
// Pixels the program shares with one of its pages (Window::share_pixels)
// arrive as a memory file's descriptor, which the page keeps until it has
// read the last row, it closes or the next pixels come. The page reads them
// by name through tarvioReadPixels(name, into, firstRow): whole RGBA rows
// from firstRow on, as many as fit in `into` (a Uint8ClampedArray), ready
// for a putImageData without an image decode; it returns how many rows it
// read (0 when nothing of that name waits or no whole row fits or is left).
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/gtk/page_messages.hpp"
#include "web_process/modules.hpp"

namespace {

namespace messages = platform::gtk::page_messages;

constexpr const char* kReceivedKey = "tarvio-received-pixels";
constexpr const char* kReadFunction = "tarvioReadPixels";
constexpr const char* kPageScheme = "tarvio-app:";

WebKitWebExtension* g_extension = nullptr;

struct Received {
  std::string name;
  int fd = -1;
  guint32 width = 0;
  guint32 height = 0;
  ~Received() {
    if (fd >= 0) ::close(fd);
  }
};

void free_received(gpointer received) { delete static_cast<Received*>(received); }

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), messages::kSharedPixels) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters == nullptr || fds == nullptr || g_unix_fd_list_get_length(fds) != 1 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kSharedPixelsFormat)))
    return TRUE;
  auto* received = new Received;
  const char* name = nullptr;
  g_variant_get(parameters, messages::kSharedPixelsFormat, &name, &received->width, &received->height);
  received->name = name != nullptr ? name : "";
  g_free(const_cast<char*>(name));
  received->fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of our own
  g_object_set_data_full(G_OBJECT(page), kReceivedKey, received, &free_received);
  return TRUE;
}

// Reads size bytes from offset into data; false when the file ends first.
bool read_rows(int fd, guint8* data, gsize size, gsize offset) {
  gsize done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<gsize>(got);
  }
  return true;
}

// The script engine keeps its arrays' memory in a region of its own, and a
// web process may not hand it memory from elsewhere: the pixels are read
// into an array the page made, a band of rows at a time, so that the page
// needs no full-screen array besides its canvas.
gint read_pixels(const char* name, JSCValue* into, gint first_row, gpointer page_id) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
  auto* received = page != nullptr ? static_cast<Received*>(g_object_get_data(G_OBJECT(page), kReceivedKey)) : nullptr;
  if (received == nullptr || name == nullptr || received->name != name || into == nullptr ||
      !jsc_value_is_typed_array(into) || jsc_value_typed_array_get_type(into) != JSC_TYPED_ARRAY_UINT8_CLAMPED)
    return 0;
  const gsize row_bytes = gsize{received->width} * 4;
  if (row_bytes == 0 || first_row < 0 || static_cast<guint32>(first_row) >= received->height) return 0;
  gsize length = 0;
  auto* data = static_cast<guint8*>(jsc_value_typed_array_get_data(into, &length));
  const gsize rows = std::min<gsize>(length / row_bytes, received->height - static_cast<guint32>(first_row));
  if (data == nullptr || rows == 0) return 0;
  if (!read_rows(received->fd, data, rows * row_bytes, static_cast<gsize>(first_row) * row_bytes)) return 0;
  // The last row read, the page has them all: the file goes.
  if (static_cast<guint32>(first_row) + rows == received->height) g_object_set_data(G_OBJECT(page), kReceivedKey, nullptr);
  return static_cast<gint>(rows);
}

// Only the program's own pages get the function, in their main frame.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || uri == nullptr || !g_str_has_prefix(uri, kPageScheme)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* read = jsc_value_new_function(context, kReadFunction, G_CALLBACK(&read_pixels),
                                          GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_INT, 3,
                                          G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_INT);
  jsc_context_set_value(context, kReadFunction, read);
  g_object_unref(read);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&on_user_message), nullptr);
}

}  // namespace

void install_shared_pixels(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object_cleared),
                   nullptr);
}
