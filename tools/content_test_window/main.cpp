// SPDX-License-Identifier: MIT
// content_test_window <report-file> <x> <y> (--text <lines> | --image <png>):
// an undecorated top-level GTK window at (x, y) showing black lines of text on
// white ("\n" separates lines) or a picture. Once mapped it writes
// <report-file> (write, then rename) as one JSON line:
// {"content":{"x":…,"y":…,"width":…,"height":…}}, the content's rectangle in
// screen pixels. Runs until killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* g_report = nullptr;
GtkWidget* g_content = nullptr;

gboolean write_report(gpointer) {
  GdkWindow* window = gtk_widget_get_window(g_content);
  if (window == nullptr || !gtk_widget_get_mapped(g_content)) return G_SOURCE_REMOVE;
  GtkAllocation a;
  gtk_widget_get_allocation(g_content, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  const std::string line = "{\"content\":{\"x\":" + std::to_string(ox + a.x) + ",\"y\":" + std::to_string(oy + a.y) +
                           ",\"width\":" + std::to_string(a.width) + ",\"height\":" + std::to_string(a.height) +
                           "}}\n";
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
  g_timeout_add(200, write_report, nullptr);
  return FALSE;
}

GtkWidget* text_widget(const char* lines) {
  GtkWidget* label = gtk_label_new(lines);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "label { font: 28px 'DejaVu Sans'; color: #000000; background: #ffffff; padding: 16px; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return label;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || (std::strcmp(argv[4], "--text") != 0 && std::strcmp(argv[4], "--image") != 0)) {
    std::fputs("usage: content_test_window <report-file> <x> <y> (--text <lines> | --image <png>)\n", stderr);
    return 2;
  }
  g_report = argv[1];
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "content-test-window");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  const bool text = std::strcmp(argv[4], "--text") == 0;
  g_content = text ? text_widget(argv[5]) : gtk_image_new_from_file(argv[5]);
  gtk_container_add(GTK_CONTAINER(window), g_content);
  g_signal_connect(window, "map-event", G_CALLBACK(on_change), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_change), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
