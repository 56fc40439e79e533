/*
 * Puts a view on a white root in a new window and finds a widget's corner on the screen;
 * showView() does not wait for the window to appear, so callers wait for the widget to be mapped
 * before they call screenOrigin().
 */
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace gtktest {

ShownView showView(platform::ui::Backend& backend, std::shared_ptr<platform::ui::View> view,
                   const platform::ui::Rect& frame, int width, int height) {
    ShownView shown;
    shown.window = backend.createWindow({{40, 40, width, height}, "Kit", true, true});
    shown.root = backend.createColorView();
    shown.root->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});
    shown.root->addSubview(std::move(view), frame);
    shown.window->setContentView(shown.root);
    shown.window->makeKeyAndOrderFront();
    return shown;
}

GdkPoint screenOrigin(GtkWidget* widget) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A widget without a GdkWindow of its own reports its parent's, so its offset there is added.
    if (!gtk_widget_get_has_window(widget)) {
        x += a.x;
        y += a.y;
    }
    return {x, y};
}

}  // namespace gtktest
