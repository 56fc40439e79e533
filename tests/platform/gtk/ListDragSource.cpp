// Another program's window to drag from, as a file manager offers files: a
// window whose whole area is a drag source of text/uri-list with the
// addresses given on its command line. The list's tests start it and drag
// from it with real pointer events.
//
// usage: list_drag_source X Y URI...
//   Puts a 120x80 window at X, Y of the screen and prints one line on its
//   standard output per state, for the test to wait on:
//     "ready X Y W H"  the window is on screen (its area in screen points)
//     "pressed"        the first button went down on it
//     "begin"          a drag began
//     "sent"           the addresses were handed to the drop's target
//     "end"            the drag ended
//   Runs until it is stopped.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<gchar*> uris;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    std::printf("ready %d %d %d %d\n", x, y, gtk_widget_get_allocated_width(widget),
                gtk_widget_get_allocated_height(widget));
    std::fflush(stdout);
    return FALSE;
}

gboolean onPress(GtkWidget*, GdkEvent*, gpointer) {
    say("pressed");
    return FALSE;
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gtk_selection_data_set_uris(data, uris.data());
    say("sent");
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc < 4) {
        std::fprintf(stderr, "usage: list_drag_source X Y URI... (with a display)\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) uris.push_back(argv[i]);
    uris.push_back(nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Files");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onPress), nullptr);
    g_signal_connect(area, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }),
                     nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
