// The music pop-over on real GTK windows under Xvfb: its shaped window and
// arrow at each edge of the monitor, its edge over a window of its own colour.
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkPopoverWindow.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;
using platform::ui::Color;
using platform::ui::Rect;

// The fixed 200 × 80 size matters to the tests: the pixel positions they probe are worked out from
// it.
struct Content : KXMusicPopoverViewController {
    std::shared_ptr<KXBaseView> makeView() override {
        auto view = KXView::create();
        view->setFrame({0, 0, 200, 80});
        return view;
    }
};

struct Edge {
    const char* name;
    Rect spot;  // the positioning view, in a window that covers the screen
    KXMusicPopoverOrientation orientation;
};

// Red pop-overs over a white screen: the arrow's inside is red, beside it the
// white shows through the window's shape, and the window keeps 5 points from
// the monitor's sides.
TEST_F(GtkTest, MusicPopoverArrowPointsAtItsSpotOnEveryEdgeOfTheMonitor) {
    const auto monitors = backend->monitorFrames();
    ASSERT_FALSE(monitors.empty());
    const Rect screen = monitors.front();
    // The window covers the whole first monitor, so spots on its borders are also at the monitor's
    // edges, and the white root is the known colour behind each pop-over.
    auto window = backend->createWindow({{screen.x, screen.y, screen.width, screen.height}, "Music", false, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(Color{1, 1, 1, 1});
    root->setFrame({0, 0, screen.width, screen.height});
    const std::vector<Edge> edges = {
        {"left", {0, 500, 40, 40}, KXMusicPopoverOrientationAbove},
        {"right", {screen.width - 40, 500, 40, 40}, KXMusicPopoverOrientationAbove},
        {"top", {600, 0, 40, 40}, KXMusicPopoverOrientationBelow},
        {"bottom", {600, screen.height - 40, 40, 40}, KXMusicPopoverOrientationAbove},
    };
    // Kept in the order of the edges, since the loop below pairs the two by index.
    std::vector<std::shared_ptr<KXBaseView>> spots;
    for (const auto& edge : edges) {
        auto spot = KXView::create();
        spot->setFrame(edge.spot);
        root->addSubview(spot);
        spots.push_back(spot);
    }
    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    // Views have a screen position only once the window is up, and the anchors depend on it. All
    // the spots hang on the same root, so waiting for the last one is enough.
    ASSERT_TRUE(runUntil([&] {
        return backend->screenPointOfView(*spots.back()->platformView(), {0, 0}).has_value();
    }));
    platform::EventLoop::main().runFor(200ms);

    for (size_t i = 0; i < edges.size(); ++i) {
        SCOPED_TRACE(edges[i].name);
        auto popover = KXMusicPopover::create(std::make_shared<Content>());
        auto settings = KXMusicPopoverSettings::defaultSettings();
        settings.orientation = edges[i].orientation;
        // A press elsewhere does not close this behaviour, so the pop-over stays up while its
        // pixels are read, until the detach at the end of the round.
        settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
        settings.backgroundColor = Color{1, 0, 0, 1};
        popover->attachToView(spots[i], {}, settings);
        ASSERT_TRUE(popover->isVisible());
        // The cast holds because the fixture's backend is the GTK one; it gives access to the
        // widget whose mapping is awaited.
        auto& native = static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow());
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native.nativeWindow()); }));
        const auto layout = popover->window()->layout();
        // The layout gives the tip relative to the window, so the window's origin is added to get
        // a screen position. For the left spot the anchor is at 20, the window is moved from −80
        // to 5, and the tip sits at 15 inside it.
        const int tipX = layout.window.x + static_cast<int>(layout.arrowTipX);
        const bool down = edges[i].orientation == KXMusicPopoverOrientationAbove;
        const int tipY = layout.window.y + static_cast<int>(layout.arrowTipY);
        // The probe lies 4 rows from the tip towards the box: up when the arrow points down from a
        // pop-over above its spot, down when it points up.
        const int inside = down ? tipY - 4 : tipY + 4;
        // Mapped does not yet mean painted, so the pixel is polled until the red arrives; the
        // checks that follow can then read the screen once.
        ASSERT_TRUE(runUntilEvery(
            50ms, [&] { return screenPixel(tipX, inside) == 0xFF0000u; }, 60s))
            << "inside the arrow";
        // On the right edge this column is still within the window's bounds: the tip is 20 from
        // the monitor's side, so the probe is 6 from it and the window ends 5 from it. White here
        // therefore comes from the shape and not from missing the window.
        EXPECT_EQ(screenPixel(tipX + 14, inside), 0xFFFFFFu) << "beside the arrow: not part of the window";
        EXPECT_EQ(screenPixel(layout.window.x, layout.window.y + layout.content.y), 0xFFFFFFu) << "the rounded corner";
        // 100 across and 40 down from the content's top is the middle of the 200 × 80 box,
        // whichever side the arrow is on.
        EXPECT_EQ(screenPixel(layout.window.x + 100, layout.window.y + layout.content.y + 40), 0xFF0000u) << "the box";
        EXPECT_GE(layout.window.x, screen.x + 5);
        EXPECT_LE(layout.window.x + layout.window.width, screen.x + screen.width - 5);
        const auto spotOnScreen = backend->screenPointOfView(*spots[i]->platformView(), popover->viewAnchorPoint());
        ASSERT_TRUE(spotOnScreen);
        // One point of slack is needed because the anchor on a lower edge is the view's last row,
        // not the row after it.
        EXPECT_NEAR(tipY, spotOnScreen->y, 1) << "the tip touches the spot";
        // The returned pixbuf is a reference that belongs to the caller, and it may be null.
        if (GdkPixbuf* shot = keepScreenshot(std::string("music-popover-") + edges[i].name + ".png"))
            g_object_unref(shot);
        popover->detach();
        // The screen takes a while to show the white root again, and waiting for it keeps this
        // pop-over's red out of the next round.
        ASSERT_TRUE(runUntil([&] { return screenPixel(tipX, inside) == 0xFFFFFFu; }, 60s)) << "gone with the detach";
    }
    window->close();
}

}  // namespace

namespace {

// A white window of 600 × 400 at (40, 40) holding an empty spot of 40 × 40
// at (280, 300), asked to show.
std::pair<std::shared_ptr<platform::ui::Window>, std::shared_ptr<KXBaseView>> showSpotWindow(
    platform::ui::Backend& backend) {
    auto window = backend.createWindow({{40, 40, 600, 400}, "Music", true, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(Color{1, 1, 1, 1});
    root->setFrame({0, 0, 600, 400});
    auto spot = KXView::create();
    spot->setFrame({280, 300, 40, 40});
    root->addSubview(spot);
    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    return {window, spot};
}

// Real presses: one inside a transient pop-over (which lets it through to the
// window beneath) leaves it open; one elsewhere closes it on a later turn.
TEST_F(GtkTest, MusicPopoverClosesOnARealPressElsewhereOnly) {
    auto [window, spot] = showSpotWindow(*backend);
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*spot->platformView(), {0, 0}).has_value(); }));
    platform::EventLoop::main().runFor(200ms);
    GtkWidget* native = GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeWindow());
    // Sends a press and its release at a position relative to the parent window, even when the
    // target is the pop-over lying over it. The box is centred on x 300 and, with its arrow, spans
    // y 210 to 300, so (300, 250) is its middle and (20, 20) is clear of both box and spot.
    const auto press = [&](int x, int y) {
        GdkWindow* w = gtk_widget_get_window(native);
        gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
        gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    };
    for (auto behaviour : {KXMusicPopoverBehaviourTransient, KXMusicPopoverBehaviourSemitransient}) {
        SCOPED_TRACE(behaviour);
        auto popover = KXMusicPopover::create(std::make_shared<Content>());
        auto settings = KXMusicPopoverSettings::defaultSettings();
        settings.behaviour = behaviour;
        popover->attachToView(spot, {}, settings);
        auto& popoverNative = static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow());
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(popoverNative.nativeWindow()); }));
        platform::EventLoop::main().runFor(100ms);
        // Inside the box: in the parent window's coordinates, 40 points above the spot.
        press(300, 250);
        // A close would come on a later turn of the loop, so the loop has to run for a while
        // before still being attached proves anything.
        platform::EventLoop::main().runFor(300ms);
        EXPECT_TRUE(popover->isAttached()) << "a press on the pop-over";
        press(20, 20);
        ASSERT_TRUE(runUntil([&] { return !popover->isAttached(); }, 60s)) << "a press elsewhere";
    }
    window->close();
}

}  // namespace

namespace {

// A spot in a scroll view: scrolled out of sight the application-defined
// pop-over hides, scrolled back it shows again.
TEST_F(GtkTest, MusicPopoverFollowsItsSpotAsItScrolls) {
    auto window = backend->createWindow({{40, 40, 400, 300}, "Music", true, true});
    auto document = KXColoredView::create();
    document->setBackgroundColor(Color{1, 1, 1, 1});
    document->setFrame({0, 0, 380, 2000});
    auto spot = KXView::create();
    spot->setFrame({170, 200, 40, 40});
    document->addSubview(spot);
    auto scroll = backend->createScrollView();
    scroll->setDocumentView(document->platformView(), {380, 2000});
    window->setContentView(scroll);
    window->makeKeyAndOrderFront();
    // Waits for the visible rectangle rather than a screen position, because showing and hiding
    // follow whether the spot is in sight.
    ASSERT_TRUE(runUntil([&] { return backend->visibleRectOfView(*spot->platformView()).has_value(); }));
    platform::EventLoop::main().runFor(200ms);
    auto popover = KXMusicPopover::create(std::make_shared<Content>());
    auto settings = KXMusicPopoverSettings::defaultSettings();
    settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
    popover->attachToView(spot, {}, settings);
    ASSERT_TRUE(popover->isVisible());
    // The 300-high window now shows rows 1000 to 1300 of the document, while the spot is at 200 to
    // 240. Scrolling to 50 puts it back in sight at 150, with room for the 90-high pop-over above
    // it.
    scroll->scrollTo({0, 1000});
    ASSERT_TRUE(runUntil([&] { return !popover->isVisible(); }, 60s));
    // Hiding must keep the attachment, as otherwise nothing would follow the spot and show the
    // pop-over on the way back.
    EXPECT_TRUE(popover->isAttached());
    scroll->scrollTo({0, 50});
    ASSERT_TRUE(runUntil([&] { return popover->isVisible(); }, 60s));
    // Both the anchor and the layout are read afresh, since the spot is now 50 points higher than
    // when the pop-over was attached.
    const auto anchor = backend->screenPointOfView(*spot->platformView(), popover->viewAnchorPoint());
    ASSERT_TRUE(anchor);
    const auto layout = popover->window()->layout();
    EXPECT_NEAR(layout.window.y + layout.arrowTipY, anchor->y, 1) << "shown again at the spot's new place";
    window->close();
}

}  // namespace

namespace {

// A white pop-over (the default look: no border, a shadow) over a white
// window: its sides and its arrow's slopes show a darker edge, the box inside
// stays white (kept: music-popover-edge.png).
TEST_F(GtkTest, MusicPopoverShowsItsEdgeOverAWindowOfItsColour) {
    auto [window, spot] = showSpotWindow(*backend);
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*spot->platformView(), {0, 0}).has_value(); }));
    auto popover = KXMusicPopover::create(std::make_shared<Content>());
    auto settings = KXMusicPopoverSettings::defaultSettings();
    settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
    // Guards the premise of the test: with a border colour set, a dark edge would say nothing
    // about the look without one.
    ASSERT_TRUE(settings.hasShadow && !settings.borderColor);
    popover->attachToView(spot, {}, settings);
    auto& native = static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow());
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native.nativeWindow()); }));
    const auto layout = popover->window()->layout();
    // The right side is the last column that belongs to the window, hence the − 1.
    const int left = layout.window.x, right = layout.window.x + layout.window.width - 1;
    const int middle = layout.window.y + static_cast<int>(layout.content.y) + layout.content.height / 2;
    // A pixel is 0xRRGGBB, and each of its three channels must be under 0xC0, so a strong single
    // colour does not pass as an edge.
    const auto dark = [](guint32 p) {
        return ((p >> 16) & 0xFF) < 0xC0 && ((p >> 8) & 0xFF) < 0xC0 && (p & 0xFF) < 0xC0;
    };
    // The first pixel of the middle row, going in from X by STEP, that is not the window's white.
    const auto edgeFrom = [&](int x, int step) {
        // Looks at three pixels at most, which allows for an edge drawn slightly inside the
        // window's bounds. If all are white it returns white, with x already three steps in.
        for (int i = 0; i < 3; ++i, x += step)
            if (screenPixel(x, middle) != 0xFFFFFFu) return std::pair{x, screenPixel(x, middle)};
        return std::pair{x, 0xFFFFFFu};
    };
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(left + 100, middle) == 0xFFFFFFu; }, 60s))
        << "the box";
    // The box and the window beneath are equally white, so it is the dark edge that shows the
    // pop-over has been painted, and it has to be polled for.
    EXPECT_TRUE(runUntilEvery(
        50ms, [&] { return dark(edgeFrom(left, 1).second) && dark(edgeFrom(right, -1).second); }, 20s))
        << "no edge at the sides: " << std::hex << edgeFrom(left, 1).second << " " << edgeFrom(right, -1).second;
    // Taken after the poll, because before the edge is painted the search would return a column
    // that means nothing.
    const int leftEdge = edgeFrom(left, 1).first;
    EXPECT_EQ(screenPixel(leftEdge - 1, middle), 0xFFFFFFu) << "the window's own white beside it";
    EXPECT_EQ(screenPixel(leftEdge + 1, middle), 0xFFFFFFu) << "one pixel wide";
    const int tipX = layout.window.x + static_cast<int>(layout.arrowTipX);
    const int tipY = layout.window.y + static_cast<int>(layout.arrowTipY);
    // With the pop-over above its spot, tipY is the row just after the window's last one, so the
    // tip itself may be drawn at tipY − 1; either row will do.
    EXPECT_TRUE(dark(screenPixel(tipX, tipY - 1)) || dark(screenPixel(tipX, tipY))) << "no edge at the arrow's tip";
    if (GdkPixbuf* shot = keepScreenshot("music-popover-edge.png")) g_object_unref(shot);
    popover->detach();
    window->close();
}

}  // namespace
