/*
 * Shows a spinner and a bar, two indicators of the same kind with different styles, in one window
 * and inspects the native GTK widgets behind them. Style, value and the spinner's start are set
 * before the window exists, so the checks after mapping also prove that early settings carry over.
 * The bar then turns indeterminate while on screen, and the spinner is stopped last.
 */
#include "platform/gtk/GtkProgressIndicator.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

TEST_F(GtkTest, ProgressIndicatorSpinsAndFillsItsBar) {
    auto spinner = backend->createProgressIndicator();
    auto bar = backend->createProgressIndicator();
    bar->setStyle(ProgressStyle::Bar);
    bar->setValue(0.75);
    spinner->startAnimation();
    auto shown = gtktest::showView(*backend, spinner, {20, 20, 32, 32}, 300, 120);
    shown.root->addSubview(bar, {20, 70, 260, 20});
    auto* gtkSpinner = static_cast<gtk::GtkProgressIndicator*>(spinner.get());
    auto* gtkBar = static_cast<gtk::GtkProgressIndicator*>(bar.get());
    ASSERT_TRUE(runUntil([&] {
        return gtk_widget_get_mapped(gtkSpinner->nativeSpinner()) && gtk_widget_get_mapped(gtkBar->nativeBar());
    }));
    // The bar's indicator has a native spinner too, which must stay unmapped while the bar style
    // is chosen.
    EXPECT_FALSE(gtk_widget_get_mapped(gtkBar->nativeSpinner())) << "one page per style";
    GtkAllocation spun;
    gtk_widget_get_allocation(gtkSpinner->nativeSpinner(), &spun);
    EXPECT_EQ(spun.width, 32) << "a spinner keeps its frame, not the bar's minimum width";
    gboolean active = FALSE;
    g_object_get(gtkSpinner->nativeSpinner(), "active", &active, nullptr);
    EXPECT_TRUE(active);
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(gtkBar->nativeBar())), 0.75);
    bar->setIndeterminate(true);
    bar->startAnimation();
    // Going indeterminate must keep the bar on screen and not swap in the spinner.
    EXPECT_TRUE(gtk_widget_get_mapped(gtkBar->nativeBar()));
    platform::EventLoop::main().runFor(300ms);
    if (GdkPixbuf* shot = keepScreenshot("progress-indicator.png")) g_object_unref(shot);
    spinner->stopAnimation();
    // Read with no pass of the event loop in between, so stopping has to take effect at once.
    g_object_get(gtkSpinner->nativeSpinner(), "active", &active, nullptr);
    EXPECT_FALSE(active);
    shown.window->close();
}

}  // namespace
