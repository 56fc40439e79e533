/*
 * Checks that a vertical separator's intrinsic width follows its spacing, that its height follows
 * the frame, and that only real changes invalidate the size.
 */
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"

#include <gtest/gtest.h>

#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;
using KXVerticalSeparatorViewTest = HeadlessTest;

TEST_F(KXVerticalSeparatorViewTest, IntrinsicWidthIsTwiceTheSpacingPlusTheLine) {
    auto view = KXVerticalSeparatorView::create();
    view->setFrame({0, 0, 20, 30});
    EXPECT_EQ(view->lineColor(), (platform::ui::Color{0, 0, 0, 1})) << "black after creation";
    EXPECT_EQ(view->intrinsicContentSize(), (platform::ui::Size{1, 30}));
    ASSERT_TRUE(view->setAttribute("__spacing", "4"));
    EXPECT_EQ(view->intrinsicContentSize(), (platform::ui::Size{9, 30}));
    EXPECT_EQ(view->intrinsicSizeInvalidations(), 1);
    view->setSpacing(4);
    EXPECT_EQ(view->intrinsicSizeInvalidations(), 1) << "no change, no invalidation";
    view->setHidden(true);
    EXPECT_EQ(view->intrinsicContentSize(), (platform::ui::Size{0, 0}));
    EXPECT_EQ(view->intrinsicSizeInvalidations(), 2);
    // Hiding a hidden view changes nothing, so the count stays at 2.
    view->setHidden(true);
    EXPECT_EQ(view->intrinsicSizeInvalidations(), 2);
    EXPECT_FALSE(view->setAttribute("__spacing", "wide"));
    // This one is written as a number but is still refused, so reading as a number is not enough.
    EXPECT_FALSE(view->setAttribute("__spacing", "1e99"));
    ASSERT_TRUE(view->setAttribute("__lineColor", "#cccccc"));
    EXPECT_EQ(view->attribute("__lineColor"), "#cccccc");
}

}  // namespace
