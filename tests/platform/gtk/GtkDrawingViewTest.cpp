/*
 * Shows a drawing view whose delegate paints its left half red, and reads screen pixels to see
 * that the painting arrives at the right place. It then moves the real pointer into the view,
 * across it, presses the button and moves out. After each step the test waits for the delegate to
 * record it, because the events come back through the main loop.
 */
#include "platform/gtk/GtkDrawingView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"
#include "tests/platform/gtk/XTestMouse.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Paints half of the view and keeps the mouse reports, with the position of the latest move or
// press in view coordinates.
struct Owner : DrawingViewDelegate {
    std::vector<std::string> events;
    int draws = 0;
    void drawingViewDraw(DrawingView&, cairo_t* cr, Size size) override {
        ++draws;
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, size.width / 2, size.height);
        cairo_fill(cr);
    }
    void drawingViewMouseEntered(DrawingView&, Point) override { events.push_back("enter"); }
    void drawingViewMouseMoved(DrawingView&, Point p) override {
        // A run of moves is kept as one entry, since the number of motion events for one movement
        // can vary. Looking at the last entry relies on an enter having been recorded before the
        // first move.
        if (events.back() != "move") events.push_back("move");
        last = p;
    }
    void drawingViewMouseExited(DrawingView&) override { events.push_back("exit"); }
    void drawingViewMouseDown(DrawingView&, Point p) override {
        events.push_back("down");
        last = p;
    }
    Point last;
};

// Takes screen coordinates, not those of a window or view.
void warpPointer(int x, int y) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_device_warp(gdk_seat_get_pointer(seat), gdk_screen_get_default(), x, y);
}

// The owner's cairo drawing reaches the screen at the view's place; the
// pointer moved in, over and out gives enter, moves and exit, a real press
// of the first button a mouse-down where it was.
TEST_F(GtkTest, DrawingViewShowsItsOwnersDrawingAndReportsTheMouse) {
    // Parks the pointer outside the window, which is asked for at (40, 40) with a size of 300 by
    // 200, so that moving it in later gives a real enter.
    warpPointer(600, 600);
    auto view = backend->createDrawingView();
    Owner owner;
    view->setDelegate(&owner);
    view->setTracksMouse(true);
    auto shown = gtktest::showView(*backend, view, {20, 20, 200, 100}, 300, 200);
    GtkWidget* area = static_cast<gtk::GtkDrawingView*>(view.get())->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(area) && owner.draws > 0; }));
    platform::EventLoop::main().runFor(200ms);
    const GdkPoint at = gtktest::screenOrigin(area);
    // The view is 200 wide, so red covers x 0 to 100: x 10 lies in it and x 190 in the unpainted
    // half.
    EXPECT_EQ(screenPixel(at.x + 10, at.y + 50), 0xFF0000u) << "the left half drawn red";
    EXPECT_EQ(screenPixel(at.x + 190, at.y + 50), 0xFFFFFFu) << "the right half shows the white beneath";
    if (GdkPixbuf* shot = keepScreenshot("drawing-view.png")) g_object_unref(shot);

    warpPointer(at.x + 50, at.y + 50);
    ASSERT_TRUE(runUntil([&] { return !owner.events.empty(); }, 5s));
    warpPointer(at.x + 60, at.y + 40);
    ASSERT_TRUE(runUntil([&] { return owner.last == Point{60, 40}; }, 5s));
    gtktest::XTestMouse mouse;
    mouse.clickAt(at.x + 70, at.y + 30);
    ASSERT_TRUE(runUntil([&] { return owner.events.back() == "down"; }, 5s));
    EXPECT_EQ(owner.last, (Point{70, 30}));
    // The window ends 280 to the right of the view's left edge, so 400 is outside both.
    warpPointer(at.x + 400, at.y + 50);
    ASSERT_TRUE(runUntil([&] { return owner.events.back() == "exit"; }, 5s));
    EXPECT_EQ(owner.events, (std::vector<std::string>{"enter", "move", "down", "exit"}));
    shown.window->close();
}

}  // namespace
