// The arrow buttons on a real window under Xvfb: the arrow on its side of the
// title, the content on its side of the button, the arrow image read.
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkButton.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;

// The x is in the coordinates of the GDK window the widget draws into, not of its parent widget,
// so two results compare only between widgets that share that window, as a button's image and
// label do here.
int leftOf(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return a.x;
}

TEST_F(GtkTest, ArrowButtonsShowTheirArrowOnTheirSide) {
    auto window = backend->createWindow({{40, 40, 420, 120}, "Arrows", true, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(platform::ui::Color{0.11, 0.25, 0.31, 1});
    root->setFrame({0, 0, 420, 120});
    auto previous = KXMusicPreviousButton::create(false);
    auto next = KXMusicNextButton::create(true);
    auto back = KXMusicBackButton::create(true);
    previous->setTitle("Previous");
    next->setTitle("Next");
    back->setTitle("Playlists");
    previous->setFrame({10, 10, 190, 30});
    next->setFrame({210, 10, 190, 30});
    back->setFrame({10, 60, 190, 30});
    // The casts give the braced list a single element type; three different shared_ptr types would
    // not deduce.
    for (const auto& button : {std::static_pointer_cast<KXBaseView>(previous),
                               std::static_pointer_cast<KXBaseView>(next), std::static_pointer_cast<KXBaseView>(back)})
        root->addSubview(button);
    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    auto* gtkNext = static_cast<platform::ui::gtk::GtkUiButton*>(next->platformButton().get());
    auto* gtkPrevious = static_cast<platform::ui::gtk::GtkUiButton*>(previous->platformButton().get());
    // Positions mean nothing until GTK has laid the widgets out, so wait for both images to be
    // mapped, then let the loop run on for pending layout and drawing.
    ASSERT_TRUE(runUntil([&] {
        return gtk_widget_get_mapped(gtkNext->nativeImage()) && gtk_widget_get_mapped(gtkPrevious->nativeImage());
    }));
    platform::EventLoop::main().runFor(200ms);
    EXPECT_GT(leftOf(gtkNext->nativeImage()), leftOf(gtkNext->nativeLabel())) << "next: the arrow right of the title";
    EXPECT_LT(leftOf(gtkPrevious->nativeImage()), leftOf(gtkPrevious->nativeLabel())) << "previous: left of it";
    // A GtkImage with nothing loaded reports GTK_IMAGE_EMPTY, so a missing arrow fails here even
    // when the positions are right.
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(gtkNext->nativeImage())), GTK_IMAGE_PIXBUF)
        << "the arrow image was read";
    GtkAllocation label, button;
    gtk_widget_get_allocation(gtkPrevious->nativeLabel(), &label);
    gtk_widget_get_allocation(gtkPrevious->widget(), &button);
    // Subtracting the button's x makes the label's offset local to the button. At the framed width
    // of 190 the title must start more than 95 pixels in, which left-aligned content would not.
    EXPECT_GT(label.x - button.x, button.width / 2) << "previous: the content on the right";
    if (GdkPixbuf* shot = keepScreenshot("music-arrow-buttons.png")) g_object_unref(shot);
    window->close();
}

}  // namespace
