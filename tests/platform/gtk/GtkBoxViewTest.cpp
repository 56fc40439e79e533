/*
 * Shows a vertical box of three coloured views in a real window and compares the places GTK gives
 * them with what boxFrames() works out from the same orientation, spacing, padding, items and
 * size.
 */
#include "platform/gtk/GtkBoxView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// GTK lays the box out where boxFrames() says, the headless box's answer.
TEST_F(GtkTest, BoxViewLaysOutItsViewsAsBoxFramesSays) {
    auto box = backend->createBoxView();
    box->setOrientation(BoxOrientation::Vertical);
    box->setSpacing(5);
    box->setPadding(10);
    const std::vector<BoxItem> items = {{40}, {}, {30}};
    std::vector<std::shared_ptr<ColorView>> views;
    const Color colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (size_t i = 0; i < items.size(); ++i) {
        views.push_back(backend->createColorView());
        views.back()->setBackgroundColor(colors[i]);
        box->addView(views.back(), items[i]);
    }
    auto shown = gtktest::showView(*backend, box, {0, 0, 200, 300}, 200, 300);
    GtkWidget* native = static_cast<gtk::GtkBoxView*>(box.get())->widget();
    // A widget can be mapped before it has its final size, so the wait also asks for the full
    // height of 300; frames read earlier might not match.
    ASSERT_TRUE(
        runUntil([&] { return gtk_widget_get_mapped(native) && gtk_widget_get_allocated_height(native) == 300; }));
    platform::EventLoop::main().runFor(100ms);
    const auto frames = boxFrames(BoxOrientation::Vertical, 5, 10, items, {200, 300});
    for (size_t i = 0; i < views.size(); ++i) {
        // GTK gives allocations relative to the enclosing GdkWindow, boxFrames() relative to the
        // box, so the box's corner is subtracted: a view at y 60 in a box at y 10 counts as 50.
        GtkAllocation a, boxA;
        gtk_widget_get_allocation(gtk::widgetOf(views[i].get()), &a);
        gtk_widget_get_allocation(native, &boxA);
        EXPECT_EQ((Rect{a.x - boxA.x, a.y - boxA.y, a.width, a.height}), frames[i]) << "view " << i;
    }
    if (GdkPixbuf* shot = keepScreenshot("box-view.png")) g_object_unref(shot);
    shown.window->close();
}

}  // namespace
