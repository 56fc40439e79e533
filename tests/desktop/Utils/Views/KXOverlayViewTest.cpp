/*
 * Checks that an overlay takes a click inside its frame, hides itself in answer, and takes no
 * further click while hidden.
 */
#include "desktop/Utils/Views/KXOverlayView.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXButton.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using widgetstest::HeadlessTest;
using KXOverlayViewTest = HeadlessTest;

TEST_F(KXOverlayViewTest, AClickInItsFrameHidesItAndReachesNothingBeneath) {
    auto overlay = KXOverlayView::create();
    overlay->setFrame({10, 10, 100, 50});
    auto& native = static_cast<headless::HeadlessColorView&>(*overlay->colorView());
    EXPECT_TRUE(native.capturesClicks());
    EXPECT_TRUE(overlay->acceptsFirstResponder());
    // The left and top edges belong to the frame and the right edge does not: x runs from 10 to
    // 109, since 10 + 100 = 110 is already outside.
    EXPECT_EQ(overlay->hitTest(10, 10), overlay.get());
    EXPECT_EQ(overlay->hitTest(109, 59), overlay.get());
    EXPECT_EQ(overlay->hitTest(110, 30), nullptr);
    EXPECT_EQ(overlay->hitTest(9, 30), nullptr);

    ASSERT_TRUE(native.click());
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(native.isHidden());
    EXPECT_FALSE(native.click()) << "hidden, it takes nothing";
    EXPECT_FALSE(overlay->mouseDown());
}

}  // namespace
