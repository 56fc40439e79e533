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
    EXPECT_EQ(screenPixel(at.x + 20, at.y + 100), 0xFF0000u);
    view->scrollTo({0, 5000});
    EXPECT_EQ(view->scrollOffset(), (Point{0, 800})) << "clamped to the document's end";
    EXPECT_GE(scrolls.count, 1);
    ASSERT_TRUE(runUntilEvery(50ms, [&] { return screenPixel(at.x + 20, at.y + 100) == 0x0000FFu; }, 5s));
    if (GdkPixbuf* shot = keepScreenshot("scroll-view.png")) g_object_unref(shot);
    shown.window->close();
}

}  // namespace
