/*
 * Checks a scroll view through its reported offset, its delegate and the pixels on screen, then
 * checks that it can be dropped after its window is gone. A 150 by 1000 document sits in a 200
 * high view, so the offset can run from 0 to 800. The second test depends on its order: map,
 * close, drain the event loop, and only then release the watch and the view.
 */
#include "platform/gtk/GtkScrollView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

struct Scrolls : ScrollViewDelegate {
    int count = 0;
    void scrollViewDidScroll(ScrollView&) override { ++count; }
};

// A document of a red top half and a blue bottom half, scrolled to its end.
TEST_F(GtkTest, ScrollViewShowsThePartOfItsDocumentScrolledTo) {
    auto document = backend->createColorView();
    document->setBackgroundColor(Color{0, 0, 1, 1});
    auto top = backend->createColorView();
    top->setBackgroundColor(Color{1, 0, 0, 1});
    // Red covers document rows 0 to 499; the blue behind it shows from row 500 down.
    document->addSubview(top, {0, 0, 150, 500});
    auto view = backend->createScrollView();
    Scrolls scrolls;
    view->setDelegate(&scrolls);
    view->setDocumentView(document, {150, 1000});
    auto shown = gtktest::showView(*backend, view, {10, 10, 150, 200}, 200, 240);
    GtkWidget* native = static_cast<gtk::GtkScrollView*>(view.get())->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native); }));
    platform::EventLoop::main().runFor(200ms);
    const GdkPoint at = gtktest::screenOrigin(native);
    // With offset 0 this is document row 100, which is red. At offset 800 the same screen point
    // shows row 900, which is blue.
    EXPECT_EQ(screenPixel(at.x + 20, at.y + 100), 0xFF0000u);
    view->scrollTo({0, 5000});
    EXPECT_EQ(view->scrollOffset(), (Point{0, 800})) << "clamped to the document's end";
    EXPECT_GE(scrolls.count, 1);
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(at.x + 20, at.y + 100) == 0x0000FFu; }, 5s));
    if (GdkPixbuf* shot = keepScreenshot("scroll-view.png")) g_object_unref(shot);
    shown.window->close();
}

// A scroll view and a watch of its geometry outlive the window that held them:
// the window's close destroys their widgets, and dropping them afterwards
// prints no critical (the program runs with criticals fatal) and no warning.
TEST_F(GtkTest, ScrollViewAndGeometryWatchOutliveTheirClosedWindowQuietly) {
    int warnings = 0;
    // The handler is a plain C callback and can capture nothing, so the counter reaches it as user
    // data. It points at a local, so the handler is removed before the test returns.
    const guint handler = g_log_set_handler(
        "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
            ++*static_cast<int*>(count);
            ADD_FAILURE() << message;
        },
        &warnings);
    auto document = backend->createColorView();
    auto view = backend->createScrollView();
    view->setDocumentView(document, {150, 1000});
    auto shown = gtktest::showView(*backend, view, {10, 10, 150, 200}, 200, 240);
    int changes = 0;
    auto watch = backend->watchViewGeometry(*view, [&] { ++changes; });
    GtkWidget* native = static_cast<gtk::GtkScrollView*>(view.get())->widget();
    // Waiting for a first change proves the watch is live before the window closes.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native) && changes > 0; }));
    shown.window->close();
    platform::EventLoop::main().drain();
    watch.reset();
    // The view must still answer for its offset once its widget is destroyed.
    EXPECT_EQ(view->scrollOffset(), (Point{0, 0}));
    view.reset();
    platform::EventLoop::main().drain();
    g_log_remove_handler("GLib-GObject", handler);
    EXPECT_EQ(warnings, 0);
}

}  // namespace
