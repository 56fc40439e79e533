// A sample screen of every shared view, button and cell style, built from a
// view description on the GTK back end; its screenshot is kept as the test
// artifact "shared-widgets-sample.png" for people to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The pixel checks in the test below use coordinates worked out from these frames, so moving or
// recolouring a view here means changing them too. Child frames are relative to their parent, and
// later siblings draw over earlier ones, which the two overlapping squares and the overlay rely
// on.
const char* const kSample = R"(
<view class="KXColoredView" id="root" frame="0 0 640 480" __backgroundClr="#f4f5f7">
  <view class="KXGradientView" id="header" frame="0 0 640 70" __startClr="#1f6feb" __endClr="#8a3ffc" __angleFlt="0"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" frame="20 10 400 50" text="Music" textColor="#ffffff"
        __proximaStyle="Bold" __proximaSize="26" __vertCentered="YES"/>

  <view class="KXButton" frame="20 90 110 34" title="Plain"/>
  <view class="KXButton" cell="KXButtonCell" frame="140 90 140 34" title="Coloured title" bordered="NO" __titleClr="#d0312d"/>
  <view class="KXButton" cell="KXButtonCell" frame="290 90 150 34" title="With image" image="dot.png" bordered="NO" __titleClr="#1f6feb"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="connect" frame="450 90 130 34" title="Connect"
        __proximaStyle="Semibold" __proximaSize="14" __titleClr="#ffffff" __backgroundClr="#1f6feb" __horPadding="16"/>

  <view class="KXButton" cell="KXRoundedButtonCell" frame="20 140 130 34" title="Selected" state="YES"
        __proximaStyle="Regular" __proximaSize="14" __titleClr="#ffffff" __backgroundClr="#1f6feb" __alternateBackgroundClr="#2da44e"/>
  <view class="KXButton" cell="KXRoundedButtonCell" frame="160 140 130 34" title="Disabled" enabled="NO"
        __proximaStyle="Regular" __proximaSize="14" __titleClr="#ffffff" __disabledClr="#f0f0f0" __backgroundClr="#1f6feb" __disabledBackgroundClr="#a0a7b4"/>
  <view class="KXButton" cell="KXProximaButtonCell" frame="300 140 150 34" title="Light brand" bordered="NO"
        __proximaStyle="Light" __proximaSize="18" __titleClr="#333333"/>

  <view class="KXTextField" frame="20 200 220 22" text="A plain text field"/>
  <view class="KXTextFieldWithLink" cell="KXTextFieldCell" frame="20 228 220 22" text="A link to the help pages"
        textColor="#1f6feb" link="https://example.com/help"/>
  <view class="KXColoredView" frame="20 260 220 60" __backgroundClr="#fff3c4">
    <view class="KXTextField" cell="NSTextFieldCellVerticallyCentered" frame="0 0 220 60"
          text="Vertically centred, wrapped over the lines it needs" leftPadding="12" rightPadding="12"/>
  </view>

  <view class="KXVerticalSeparatorView" frame="256 200 9 120" __spacing="4" __lineColor="#d0312d"/>

  <view class="KXColoredView" frame="290 200 140 120" __backgroundClr="#ffcc00"/>
  <view class="KXColoredView" frame="360 240 140 90" __backgroundClr="#803366ff"/>
  <view class="KXGradientView" frame="520 200 100 120" __startClr="#2da44e" __endClr="#ffffff" __angleFlt="90"/>

  <view class="KXView" frame="20 340 600 120">
    <view class="KXButton" cell="KXRoundedButtonCell" frame="20 40 160 36" title="Under the overlay"
          __proximaStyle="Regular" __proximaSize="14" __titleClr="#ffffff" __backgroundClr="#2da44e"/>
    <view class="KXOverlayView" id="overlay" frame="0 0 600 120" __backgroundClr="#66000000"/>
  </view>
</view>)";

// A small round picture for the image button.
std::string writeDot(const std::string& folder) {
    GdkPixbuf* dot = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    // A new pixbuf's memory is not cleared, so the corners outside the circle need this
    // transparent fill.
    gdk_pixbuf_fill(dot, 0x00000000);
    guchar* px = gdk_pixbuf_get_pixels(dot);
    // The centre of a 16 pixel square lies at 7.5, between two pixels, and the radius is 7. Pixel
    // (7, 1) gives 0.25 + 42.25 = 42.5 and is painted; (7, 0) gives 0.25 + 56.25 = 56.5 and stays
    // clear.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 49) {
                // Rows may be padded, so the row offset comes from the rowstride and not from 16 *
                // 4.
                guchar* p = px + y * gdk_pixbuf_get_rowstride(dot) + x * 4;
                p[0] = 0xd0, p[1] = 0x31, p[2] = 0x2d, p[3] = 0xff;
            }
    const std::string path = folder + "/dot.png";
    gdk_pixbuf_save(dot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(dot);
    return path;
}

TEST_F(GtkTest, SampleScreenShowsEveryStyle) {
    const std::string resources = testsupport::makeTempDir("sample");
    // Written first, so that dot.png is already in the folder when the description naming it is
    // loaded.
    writeDot(resources);
    auto tree = KXViewDescription::load(kSample, resources);
    ASSERT_TRUE(tree) << tree.error().message;
    auto window = backend->createWindow({{0, 0, 640, 480}, "Shared widgets", true, false});
    window->setContentView(tree->root->platformView());
    window->makeKeyAndOrderFront();
    // The button serves as a probe: once its native widget is mapped, the window's content is on
    // the screen.
    auto connect = tree->viewWithId<KXButton>("connect");
    GtkWidget* native = dynamic_cast<gtk::GtkView&>(*connect->platformView()).widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native); }));
    platform::EventLoop::main().runFor(500ms);  // let it paint before the picture

    GdkPixbuf* shot = keepScreenshot("shared-widgets-sample.png");
    ASSERT_NE(shot, nullptr) << "ImageMagick's import took no screenshot";
    // The screenshot is in screen coordinates, so the window's origin is added to turn a frame
    // position from the description into a pixel of the picture.
    int ox = 0, oy = 0;
    gdk_window_get_origin(
        gtk_widget_get_window(GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow())), &ox, &oy);
    const auto at = [&](int x, int y) { return pixel(shot, ox + x, oy + y); };
    // The bottom container covers rows 340 to 459, so row 460 is the first one below it and shows
    // the bare root.
    EXPECT_EQ(at(600, 460), 0xf4f5f7u) << "the root's colour";
    // Both points lie near the ends of the 640 wide header, in row 66, below the text field that
    // ends at row 60.
    const guint32 left = at(4, 66), right = at(636, 66);
    // Pixels read as 0xRRGGBB, so the mask takes blue and the shift by 16 takes red. Red should
    // rise from about 0x1f to about 0x8a; the loose comparison allows for points that are not
    // quite at the ends.
    EXPECT_GT(left & 0xFF, 0xC0u) << "the gradient starts blue";
    EXPECT_GT(right >> 16, left >> 16) << "and ends with more red";
    // The first square starts at (290, 200) and the second at (360, 240), so (300, 210) lies in
    // the first alone and (370, 250) in both. A blend must equal neither source colour.
    EXPECT_EQ(at(300, 210), 0xffcc00u) << "an opaque colour";
    EXPECT_NE(at(370, 250), 0xffcc00u) << "a translucent colour blends over it";
    EXPECT_NE(at(370, 250), 0x3366ffu);
    // The separator is 9 wide from x = 256, so its middle column is 260. Column 258 is inside the
    // frame but beside the line, where the root shows through.
    EXPECT_EQ(at(260, 250), 0xd0312du) << "the separator's line down its middle";
    EXPECT_EQ(at(258, 250), 0xf4f5f7u);
    // The button starts at (450, 90), so this is 8 pixels in and 17 down, half its height: clear
    // of the rounded corners and left of the title.
    EXPECT_EQ(at(458, 107), 0x1f6febu) << "the rounded button's face";
    // Also 8 in and 17 down. This button has its state on, so the alternate colour replaces the
    // blue it would otherwise show.
    EXPECT_EQ(at(28, 157), 0x2da44eu) << "the selected button's alternate face";
    // This is (10, 10) inside the container, above the covered button, so only the overlay lies
    // over the root's colour. Its black at alpha 0x66, or 40 percent, takes the blue of 0xf7 (247)
    // to about 148.
    const guint32 shaded = at(30, 350);
    EXPECT_LT(shaded & 0xFF, 0xf7u) << "the overlay darkens what lies beneath";
    g_object_unref(shot);

    // A click on the overlay hides it and reaches nothing beneath.
    GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow()));
    // In the container this is (80, 60), a spot where the overlay covers the green button, which
    // spans 20 to 180 across and 40 to 76 down.
    gdk_test_simulate_button(top, 100, 400, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(top, 100, 400, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    auto overlay = tree->viewWithId<KXBaseView>("overlay");
    // The simulated events come back through the display server, so the overlay hides on a later
    // pass of the loop.
    ASSERT_TRUE(runUntil([&] { return overlay->isHidden(); }, 5s));
    window->close();
}

}  // namespace
