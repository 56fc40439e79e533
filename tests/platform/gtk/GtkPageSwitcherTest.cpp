/*
 * Puts a red and a blue page in one switcher and checks the change between them both by what the
 * switcher reports and by pixels read off the screen. The page added first shows without a call to
 * showPage. The window has to be mapped and painted before the first pixel is read, so the event
 * loop runs in between.
 */
#include "platform/gtk/GtkPageSwitcher.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Two pages, red and blue: one shows at a time, the other after a cross-fade.
TEST_F(GtkTest, PageSwitcherShowsOnePageAndSwitchesWithATransition) {
    auto pages = backend->createPageSwitcher();
    auto red = backend->createColorView(), blue = backend->createColorView();
    red->setBackgroundColor(Color{1, 0, 0, 1});
    blue->setBackgroundColor(Color{0, 0, 1, 1});
    pages->addPage("list", red);
    pages->addPage("details", blue);
    pages->setTransitionDuration(std::chrono::milliseconds(150));
    auto shown = gtktest::showView(*backend, pages, {10, 10, 200, 100}, 220, 120);
    GtkWidget* stack = static_cast<gtk::GtkPageSwitcher*>(pages.get())->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(stack); }));
    platform::EventLoop::main().runFor(200ms);
    const GdkPoint at = gtktest::screenOrigin(stack);
    EXPECT_EQ(pages->visiblePage(), "list");
    // The switcher is 200 by 100, so this samples its centre.
    EXPECT_EQ(screenPixel(at.x + 100, at.y + 50), 0xFF0000u);
    EXPECT_FALSE(pages->showPage("missing", PageTransition::None));
    ASSERT_TRUE(pages->showPage("details", PageTransition::Crossfade));
    EXPECT_EQ(pages->visiblePage(), "details") << "at once, while the transition runs";
    EXPECT_EQ(gtk_stack_get_transition_type(GTK_STACK(stack)), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
    // Blended colours during the fade fail the exact match, so the poll passes only once blue
    // fully covers the sample point.
    ASSERT_TRUE(runUntilEvery(
        30ms, [&] { return screenPixel(at.x + 100, at.y + 50) == 0x0000FFu; }, 5s));
    if (GdkPixbuf* shot = keepScreenshot("page-switcher.png")) g_object_unref(shot);
    shown.window->close();
}

}  // namespace
