/*
 * Checks the placement arithmetic of layoutMusicPopover with plain numbers, so no window or
 * backend is needed. Each call gets settings, a content size, an anchor in screen coordinates, an
 * arrow size of 20 × 10, the monitors and an optional fallback screen. The window comes back in
 * screen coordinates, while the arrow tip and the content rectangle are relative to that window.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

KXMusicPopoverSettings settings(KXMusicPopoverOrientation orientation, KXMusicPopoverArrowPosition position) {
    auto s = KXMusicPopoverSettings::defaultSettings();
    s.orientation = orientation;
    s.arrowPosition = position;
    return s;
}

// Placement on a 1280×1024 monitor at (100, 0) beside one at (0, 0)…(100, …).
TEST(KXMusicPopoverGeometryTest, TheWindowIsPlacedByTheArrowAndKeptOnTheMonitor) {
    // The first monitor starts at x 100, so its limits must be measured from its own origin and
    // not from 0. The second starts where the first ends, at 100 + 1280 = 1380.
    const std::vector<Rect> monitors = {{100, 0, 1280, 1024}, {1380, 0, 800, 600}};
    struct Case {
        const char* name;
        KXMusicPopoverSettings settings;
        Size content;
        Point anchor;
        Rect window;
        // Measured from the window's left edge: window.x + tipX gives the anchor's x, except where
        // the tip is held at 0.
        double tipX;
    };
    const auto above = KXMusicPopoverOrientationAbove, below = KXMusicPopoverOrientationBelow;
    // Centred above, x is 600 − 200 / 2 = 500 and y is 500 − (100 + 10) = 390. Near the left edge,
    // 102 − 100 = 2 is moved to 100 + 5 = 105, and the tip, 102 − 105 = −3, becomes 0. On the
    // right, x stops at 1380 − 5 − 200 = 1175.
    const std::vector<Case> cases = {
        {"centred above",
         settings(above, KXMusicPopoverArrowPositionCenter),
         {200, 100},
         {600, 500},
         {500, 390, 200, 110},
         100},
        {"arrow left",
         settings(above, KXMusicPopoverArrowPositionLeft),
         {200, 100},
         {600, 500},
         {584, 390, 200, 110},
         16},
        {"arrow right",
         settings(above, KXMusicPopoverArrowPositionRight),
         {200, 100},
         {600, 500},
         {416, 390, 200, 110},
         184},
        {"below",
         settings(below, KXMusicPopoverArrowPositionCenter),
         {200, 100},
         {600, 500},
         {500, 500, 200, 110},
         100},
        {"anchor 2 from the left edge",
         settings(above, KXMusicPopoverArrowPositionCenter),
         {200, 100},
         {102, 500},
         {105, 390, 200, 110},
         0},
        {"sticks out on the right",
         settings(below, KXMusicPopoverArrowPositionCenter),
         {200, 100},
         {1370, 50},
         {1175, 50, 200, 110},
         195},
        {"second monitor",
         settings(above, KXMusicPopoverArrowPositionLeft),
         {200, 100},
         {2170, 300},
         {1975, 190, 200, 110},
         195},
        {"content smaller than the arrow",
         settings(above, KXMusicPopoverArrowPositionCenter),
         {5, 5},
         {600, 500},
         {584, 478, 32, 22},
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = layoutMusicPopover(c.settings, c.content, c.anchor, {20, 10}, monitors, std::nullopt);
        EXPECT_EQ(layout.window, c.window);
        EXPECT_DOUBLE_EQ(layout.arrowTipX, c.tipX);
    }
}

TEST(KXMusicPopoverGeometryTest, TheContentSitsAwayFromTheArrow) {
    const std::vector<Rect> monitors = {{0, 0, 1280, 1024}};
    const auto above = layoutMusicPopover(settings(KXMusicPopoverOrientationAbove, KXMusicPopoverArrowPositionCenter),
                                          {200, 100}, {600, 500}, {20, 10}, monitors, std::nullopt);
    // Above its anchor the box starts at the window's top and the tip is its bottom, 100 + 10 =
    // 110; below, the arrow takes the first 10 rows and pushes the box down.
    EXPECT_EQ(above.content, (Rect{0, 0, 200, 100}));
    EXPECT_DOUBLE_EQ(above.arrowTipY, 110);
    const auto below = layoutMusicPopover(settings(KXMusicPopoverOrientationBelow, KXMusicPopoverArrowPositionCenter),
                                          {200, 100}, {600, 500}, {20, 10}, monitors, std::nullopt);
    EXPECT_EQ(below.content, (Rect{0, 10, 200, 100}));
    EXPECT_DOUBLE_EQ(below.arrowTipY, 0);
    const auto off = layoutMusicPopover(settings(KXMusicPopoverOrientationAbove, KXMusicPopoverArrowPositionCenter),
                                        {200, 100}, {5000, 5000}, {20, 10}, monitors, Rect{0, 0, 640, 480});
    EXPECT_EQ(off.window.x, 640 - 5 - 200) << "no monitor holds the anchor: the fallback screen";
}

}  // namespace
