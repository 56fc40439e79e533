/*
 * Checks how the cell picks its background, size and title from its state, without a back end or a
 * button. The setters store state and colours, and the ...ToDraw methods work out the answer when
 * asked. The tests change one cell step by step, so each expectation depends on the calls above
 * it.
 */
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::Color;
const Color kBlue{0, 0, 1, 1}, kNavy{0, 0, 0.5, 1}, kSky{0.5, 0.7, 1, 1}, kGrey{0.6, 0.6, 0.6, 1};

// Disabled is looked at before highlighted, and highlighted before on. A state whose own colour is
// not set gives the normal colour, not that of the next state in line.
TEST(KXRoundedButtonCell, BackgroundByStateFallsBackToTheNormalColour) {
    KXRoundedButtonCell cell;
    cell.setBackgroundColor(kBlue);
    cell.setState(1);
    EXPECT_EQ(cell.backgroundColorToDraw(), kBlue) << "on without an alternate colour";
    cell.setAlternateBackgroundColor(kSky);
    EXPECT_EQ(cell.backgroundColorToDraw(), kSky);
    cell.setState(-1);
    EXPECT_EQ(cell.backgroundColorToDraw(), kBlue) << "only exactly on is on";
    cell.setHighlighted(true);
    EXPECT_EQ(cell.backgroundColorToDraw(), kBlue);
    cell.setHighlightedBackgroundColor(kNavy);
    EXPECT_EQ(cell.backgroundColorToDraw(), kNavy);
    // The cell is still highlighted here, yet it gives blue and not navy: disabled wins even
    // without a colour of its own.
    cell.setEnabled(false);
    EXPECT_EQ(cell.backgroundColorToDraw(), kBlue);
    cell.setDisabledBackgroundColor(kGrey);
    EXPECT_EQ(cell.backgroundColorToDraw(), kGrey);
    EXPECT_EQ(cell.face(), platform::ui::ButtonFace::Rounded);
    EXPECT_EQ(cell.faceColor(), kGrey);
}

TEST(KXRoundedButtonCell, CellSizeNeverWiderThanItsBounds) {
    KXRoundedButtonCell cell;
    ASSERT_TRUE(cell.setAttribute("__horPadding", "10"));
    // The padding counts on both sides and the width is rounded up: 50.2 + 2 * 10 = 70.2, which
    // becomes 71. With a bound of 40 the same sum is cut to 40.
    EXPECT_EQ(cell.cellSizeForBounds(500, {90, 24}, 50.2), (platform::ui::Size{71, 24}));
    EXPECT_EQ(cell.cellSizeForBounds(40, {90, 24}, 50.2), (platform::ui::Size{40, 24}));
    EXPECT_FALSE(cell.setAttribute("__horPadding", "x"));
}

TEST(KXRoundedButtonCell, TitleShowsTheAlternateWhenItShowsStateByContents) {
    KXRoundedButtonCell cell;
    cell.setTitle("Play");
    cell.setAlternateTitle("Pause");
    cell.setState(1);
    EXPECT_EQ(cell.titleToDraw(), "Play");
    cell.setShowsStateByContents(true);
    EXPECT_EQ(cell.titleToDraw(), "Pause");
    const auto copy = cell.copy();
    EXPECT_EQ(copy->titleToDraw(), "Pause");
}

}  // namespace
