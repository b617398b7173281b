// SPDX-License-Identifier: MIT
// uia_test_window <report-file> [x y [width height]]: a top-level GTK window
// titled "uia-test-window" (420 × 220 unless given) holding a button ("Press
// me") and an entry. Every time the window is mapped or moved it rewrites
// <report-file> (write, then rename) as one JSON line: {"xid":…,"button":{"x":…,"y":…,"width":…,"height":…},
// "entry":{…}}, rectangles in screen pixels. Runs until killed.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* g_report = nullptr;
GtkWidget* g_window = nullptr;
GtkWidget* g_button = nullptr;
GtkWidget* g_entry = nullptr;

std::string rect_json(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  return "{\"x\":" + std::to_string(ox + a.x) + ",\"y\":" + std::to_string(oy + a.y) +
         ",\"width\":" + std::to_string(a.width) + ",\"height\":" + std::to_string(a.height) + "}";
}

gboolean write_report(gpointer) {
  GdkWindow* window = gtk_widget_get_window(g_window);
  if (window == nullptr || !gtk_widget_get_mapped(g_window)) return G_SOURCE_REMOVE;
  const std::string line = "{\"xid\":" + std::to_string(GDK_WINDOW_XID(window)) + ",\"button\":" +
                           rect_json(g_button) + ",\"entry\":" + rect_json(g_entry) + "}\n";
  const std::string temp = std::string(g_report) + ".tmp";
  if (FILE* f = std::fopen(temp.c_str(), "w")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
    std::rename(temp.c_str(), g_report);
  }
  return G_SOURCE_REMOVE;
}

// After the handler: GTK updates allocations and origins once it returns.
gboolean on_change(GtkWidget*, GdkEvent*, gpointer) {
  g_idle_add(write_report, nullptr);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 6) {
    std::fputs("usage: uia_test_window <report-file> [x y [width height]]\n", stderr);
    return 2;
  }
  g_report = argv[1];
  const bool placed = argc >= 4, sized = argc == 6;
  const int x = placed ? std::atoi(argv[2]) : 0, y = placed ? std::atoi(argv[3]) : 0;
  const int width = sized ? std::atoi(argv[4]) : 420, height = sized ? std::atoi(argv[5]) : 220;
  gtk_init(&argc, &argv);
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), "uia-test-window");
  gtk_window_set_default_size(GTK_WINDOW(g_window), width, height);
  if (placed) gtk_window_move(GTK_WINDOW(g_window), x, y);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  g_button = gtk_button_new_with_label("Press me");
  g_entry = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(box), g_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), g_entry, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(g_window), box);
  g_signal_connect(g_window, "map-event", G_CALLBACK(on_change), nullptr);
  g_signal_connect(g_window, "configure-event", G_CALLBACK(on_change), nullptr);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(g_window);
  gtk_main();
  return 0;
}
