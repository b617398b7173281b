// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_internal.hpp"

#include <algorithm>

namespace platform::gtk {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this once the source is removed, even if the task never ran.
void free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

// Whichever thread constructs the executor counts as the main one.
GtkMainExecutor::GtkMainExecutor() : main_thread_(g_thread_self()) {}

void GtkMainExecutor::post(Task task) {
  // Default priority outranks the usual idle one, so tasks run ahead of GTK's redraws.
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task(std::move(task)), &free_task);
}

void GtkMainExecutor::post_after(std::chrono::milliseconds delay, Task task) {
  // A delay of -5 becomes 0; one beyond guint's range is capped, not wrapped.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &run_task, new Task(std::move(task)), &free_task);
}

bool GtkMainExecutor::is_main_thread() const { return g_thread_self() == main_thread_; }

}  // namespace platform::gtk
