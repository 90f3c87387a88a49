// A small GTK program that offers one file for dragging, as a file manager does: a window whose
// whole area is a drag source of the file's URI. Prints "ready X Y" (the screen position of the
// window's middle) once it is on screen, and ends when the drag has ended.
//   quenbar-test-drag-source ABSOLUTE_PATH

#include <gtk/gtk.h>

#include <cstdio>

namespace {

const char* dragged_path = nullptr;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gchar* uri = g_filename_to_uri(dragged_path, nullptr, nullptr);
  gchar* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, uris);
  g_free(uri);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  gtk_main_quit();
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  std::printf("ready %d %d\n", x + gtk_widget_get_allocated_width(widget) / 2,
              y + gtk_widget_get_allocated_height(widget) / 2);
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fputs("usage: quenbar-test-drag-source ABSOLUTE_PATH\n", stderr);
    return 2;
  }
  dragged_path = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(area, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_add_events(area, GDK_STRUCTURE_MASK);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
