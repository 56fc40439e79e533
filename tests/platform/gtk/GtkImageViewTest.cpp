/*
 * Gives an image view bytes that are no usable picture, then a generated red PNG, and reads screen
 * pixels to check how the picture is scaled, centred and rounded against the white root.
 */
#include "platform/gtk/GtkImageView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Encodes a plain red picture in memory, so the test needs no image file. The encoder's buffer is
// copied into the vector and then freed.
std::vector<uint8_t> redPng(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// A 200×100 picture in a 100×100 view: scaled down to 100×50, centred, its
// corners cut round; bytes that are no picture show nothing.
TEST_F(GtkTest, ImageViewFitsThePictureAndRoundsItsCorners) {
    auto view = backend->createImageView();
    // Starts with a GIF signature but has no picture behind it, so recognising the first bytes is
    // not enough to be accepted.
    EXPECT_FALSE(view->setImageData({'G', 'I', 'F', '8', '9', 'a', 0, 0}));
    EXPECT_FALSE(view->hasImage());
    ASSERT_TRUE(view->setImageData(redPng(200, 100)));
    EXPECT_EQ(view->imageSize(), (Size{200, 100}));
    view->setCornerRadius(12);
    auto shown = gtktest::showView(*backend, view, {20, 20, 100, 100}, 200, 160);
    GtkWidget* area = static_cast<gtk::GtkImageView*>(view.get())->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(area); }));
    platform::EventLoop::main().runFor(200ms);
    const GdkPoint at = gtktest::screenOrigin(area);
    EXPECT_EQ(screenPixel(at.x + 50, at.y + 50), 0xFF0000u) << "the centre";
    // The fitted picture is 50 high in a view of 100, so it covers y 25 to 75 and y 20 is above
    // it.
    EXPECT_EQ(screenPixel(at.x + 50, at.y + 20), 0xFFFFFFu) << "above the fitted picture";
    // The picture's corner is at (0, 25), so a radius of 12 puts the arc's centre at (12, 37).
    // This pixel is about 15 away from it and so cut off, which shows that the picture is rounded
    // and not the view's frame.
    EXPECT_EQ(screenPixel(at.x + 1, at.y + 26), 0xFFFFFFu) << "the rounded top left corner";
    EXPECT_EQ(screenPixel(at.x + 1, at.y + 50), 0xFF0000u) << "the left edge below the corner";
    if (GdkPixbuf* shot = keepScreenshot("image-view.png")) g_object_unref(shot);
    shown.window->close();
}

}  // namespace
