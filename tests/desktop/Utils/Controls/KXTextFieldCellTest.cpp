/*
 * Checks where text field cells place their text and which colour and font they report. The three
 * cell classes are tested alone, since placement needs just the bounds and a text height. Two of
 * them share the centring sum, but one centres only after being told to.
 */
#include "desktop/Utils/Controls/KXTextFieldCell.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXProximaTextFieldCell.h"
#include "desktop/Utils/Controls/NSTextFieldCellVerticallyCentered.h"

namespace {

using platform::ui::Rect;

TEST(KXTextFieldCell, CentresTheTitleRectOnlyWhenAsked) {
    KXTextFieldCell cell;
    EXPECT_EQ(cell.titleRectForBounds({0, 10, 100, 40}, 16), (Rect{0, 10, 100, 40}));
    cell.setVerticallyCentered(true);
    // The spare height is split evenly: (40 - 16) / 2 = 12, so y moves from 10 to 22 and the
    // height becomes 16.
    EXPECT_EQ(cell.titleRectForBounds({0, 10, 100, 40}, 16), (Rect{0, 22, 100, 16}));
}

TEST(NSTextFieldCellVerticallyCentered, CentresOnlyTextLowerThanTheRect) {
    NSTextFieldCellVerticallyCentered cell;
    EXPECT_EQ(cell.titleRectForBounds({0, 10, 100, 40}, 16), (Rect{0, 22, 100, 16}));
    // Centring a text of 60 in 40 would start it 10 above the rect, so the rect comes back
    // unchanged.
    EXPECT_EQ(cell.titleRectForBounds({0, 10, 100, 40}, 60), (Rect{0, 10, 100, 40}));
    cell.setTextColor(platform::ui::Color{0.2, 0.2, 0.2, 1});
    cell.setHighlighted(true);
    EXPECT_EQ(cell.textColorToDraw(), (platform::ui::Color{0.2, 0.2, 0.2, 1}));
    cell.setOnDarkBackground(true);
    EXPECT_EQ(cell.textColorToDraw(), (platform::ui::Color{1, 1, 1, 1})) << "white on a selected row";
}

TEST(KXProximaTextFieldCell, BehavesAsTheButtonCellDoes) {
    KXProximaTextFieldCell cell;
    ASSERT_TRUE(cell.setAttribute("__proximaStyle", "semibold"));
    ASSERT_TRUE(cell.setAttribute("__proximaSize", "15"));
    EXPECT_EQ(cell.font().weight, 600);
    EXPECT_EQ(cell.font().size, 15);
    EXPECT_FALSE(cell.setAttribute("__proximaSize", "big"));
    // A font set directly replaces the styled one, and the style number goes back to 0 with it.
    cell.setFont({"", 400, 9});
    EXPECT_EQ(cell.proximaFontStyle(), 0u);
}

}  // namespace
