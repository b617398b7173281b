// SPDX-License-Identifier: MIT
// The program's module in its web processes (the engine loads every module
// of the folder the application names). A page that closes, an overlay after
// its snip, frees megabytes of pixels at once: the frozen screen, its canvas,
// their decoded copies. The C library keeps freed pages for later use unless
// told to give them back, and a web process outlives the pages it serves: so
// shortly after a page goes, the process gives its free pages back.
#include <malloc.h>

#include <webkit2/webkit-web-extension.h>

namespace {

// Late enough that a page's teardown has finished, early enough that the
// memory is back before the user looks.
constexpr guint kReleaseDelayMs = 500;

guint g_pending_release = 0;

gboolean release_free_pages(gpointer) {
  g_pending_release = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

void on_page_gone(gpointer, GObject*) {
  if (g_pending_release != 0) g_source_remove(g_pending_release);
  g_pending_release = g_timeout_add(kReleaseDelayMs, &release_free_pages, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_weak_ref(G_OBJECT(page), &on_page_gone, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
}
