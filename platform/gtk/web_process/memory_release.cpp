// SPDX-License-Identifier: MIT
// A page that closes, an overlay after
// its snip, leaves megabytes of pixels behind: the frozen screen, its canvas,
// their decoded copies, the script's copies of them. A web process outlives
// the pages it serves, and sitting idle it neither collects the script
// heap's garbage (that waits for the next allocations) nor gives the C
// library's free pages back. So shortly after a page goes, unless a new page
// is on its way, the process collects its script garbage and gives its free
// pages back.
#include <dlfcn.h>
#include <malloc.h>

#include <set>

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include "web_process/modules.hpp"

namespace {

// Late enough that a page's teardown has finished, early enough that the
// memory is back before the user looks.
constexpr guint kReleaseDelayMs = 500;

guint g_pending_release = 0;
std::set<WebKitWebPage*> g_live_pages;

// The engine's one collection that runs at once and to the end. It is an
// exported entry point of the script engine outside its stable headers, so
// it is looked up, and the collection skipped where a version lacks it.
using CollectNow = void (*)(JSContextRef);

CollectNow collect_now() {
  static const auto found =
      reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found;
}

// Every page of the process shares one script heap: collecting it through
// any page that is still open frees what the closed ones left.
void collect_script_garbage() {
  const CollectNow collect = collect_now();
  if (collect == nullptr || g_live_pages.empty()) return;
  // The engine marks its page and frame calls as leaving its next interface;
  // this one still has them, and a later one fails to build here, not later.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(*g_live_pages.begin());
  JSGlobalContextRef context = frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) collect(context);
}

gboolean release_free_pages(gpointer) {
  g_pending_release = 0;
  collect_script_garbage();
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

void cancel_pending_release() {
  if (g_pending_release != 0) g_source_remove(g_pending_release);
  g_pending_release = 0;
}

void on_page_gone(gpointer, GObject* page) {
  g_live_pages.erase(reinterpret_cast<WebKitWebPage*>(page));
  cancel_pending_release();
  g_pending_release = g_timeout_add(kReleaseDelayMs, &release_free_pages, nullptr);
}

// A new page (the next snip's overlay) is loading: a full collection now
// would hold up its first paint. Its own closing brings the release back.
void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  cancel_pending_release();
  g_live_pages.insert(page);
  g_object_weak_ref(G_OBJECT(page), &on_page_gone, nullptr);
}

}  // namespace

void install_memory_release(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
}
