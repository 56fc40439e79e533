#pragma once
// The first button and the pointer moved by the X server itself (XTest), as a
// person's mouse moves them: the server picks the window under the pointer,
// so what lies over a widget (an overlay, another window) gets the click
// first, and a drag takes a grab and talks to its target over the display,
// which events made inside GTK never do. Link PkgConfig::XTST.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace gtktest {

struct XTestMouse {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down, CurrentTime);
        XFlush(display);
    }
    // Until GTK has handled every event the server made so far.
    void settle() {
        XSync(display, False);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    // A press and release at X, Y of the screen.
    void clickAt(int x, int y) {
        moveTo(x, y);
        button(true);
        button(false);
    }
};

}  // namespace gtktest
