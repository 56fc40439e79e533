/*
 * Checks that a gradient view passes colours and angle, set as text attributes, on to its platform
 * view. The gradient appears once both colours are set.
 */
#include "desktop/Utils/Views/KXGradientView.h"

#include <gtest/gtest.h>

#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;
using KXGradientViewTest = HeadlessTest;

TEST_F(KXGradientViewTest, DrawsOnlyWithBothColoursAndNoNegativeAngle) {
    auto view = KXGradientView::create();
    auto& shown = static_cast<platform::ui::headless::HeadlessGradientView&>(*view->gradientView());
    ASSERT_TRUE(view->setAttribute("__startClr", "#ff0000"));
    EXPECT_FALSE(shown.drawsGradient()) << "one colour draws no gradient";
    ASSERT_TRUE(view->setAttribute("__endClr", "#0000ff"));
    EXPECT_TRUE(shown.drawsGradient());
    ASSERT_TRUE(view->setAttribute("__angleFlt", "-45"));
    // The view keeps the negative angle as it was given, while the platform view draws with 0
    // instead.
    EXPECT_EQ(view->angle(), -45);
    EXPECT_EQ(shown.drawnAngle(), 0);
    ASSERT_TRUE(view->setAttribute("__angleFlt", "90"));
    EXPECT_EQ(shown.drawnAngle(), 90);
    // Reading a colour attribute back gives the same lower-case hex text that was set.
    EXPECT_EQ(view->attribute("__startClr"), "#ff0000");
    EXPECT_EQ(view->attribute("__endClr"), "#0000ff");
}

}  // namespace
