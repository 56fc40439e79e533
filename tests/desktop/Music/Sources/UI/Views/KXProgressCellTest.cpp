// The spinners of the tracks table: one per key, placed in the row that
// draws the key, gone with the key, never left behind.
#include "desktop/Music/Sources/UI/Views/KXProgressCell.h"

#include <gtest/gtest.h>

#include "platform/headless/HeadlessColorView.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;

TEST_F(HeadlessTest, ProgressCellPlacesOneSpinnerPerKey) {
    KXProgressCell cell;
    auto row = KXView::create();
    cell.addProgressIndicatorForKey("a");
    // A missing key is ignored and a repeated one is merged, so three calls leave a single key.
    cell.addProgressIndicatorForKey(std::nullopt);
    cell.addProgressIndicatorForKey("a");
    EXPECT_EQ(cell.keys(), (std::set<std::string>{"a"}));

    cell.drawWithFrame({100, 0, 40, 20}, row, "b");
    EXPECT_EQ(row->colorView()->subviewCount(), 0u) << "not a key: nothing drawn";
    cell.drawWithFrame({100, 0, 40, 20}, row, "a");
    ASSERT_TRUE(cell.indicatorForKey("a"));
    EXPECT_TRUE(cell.indicatorForKey("a")->isAnimating());
    EXPECT_EQ(row->colorView()->subviewCount(), 1u);
    auto* headless = static_cast<platform::ui::headless::HeadlessColorView*>(row->colorView().get());
    // The side is the shorter edge of the 40x20 frame, 20, and the square is centred at x = 100 +
    // (40 - 20) / 2 = 110.
    EXPECT_EQ(headless->frameOf(*cell.indicatorForKey("a")), (platform::ui::Rect{110, 0, 20, 20}))
        << "a centred square";
    cell.drawWithFrame({100, 0, 40, 20}, row, "a");
    EXPECT_EQ(row->colorView()->subviewCount(), 1u) << "drawn again: the same spinner";

    auto other = KXView::create();
    // A key has one spinner, so drawing it in another view takes it out of the first.
    cell.drawWithFrame({0, 0, 20, 20}, other, "a");
    EXPECT_EQ(row->colorView()->subviewCount(), 0u) << "moved to the row that draws it";
    EXPECT_EQ(cell.viewOfIndicatorForKey("a"), other);
    cell.removeIndicatorsFromView(*other);
    EXPECT_EQ(other->colorView()->subviewCount(), 0u);
    EXPECT_EQ(cell.keys().size(), 1u) << "the key stays: the row showing it draws it again";

    // Puts the spinner back after the removal above, so that the key's own removal can be tested
    // on a spinner in use.
    cell.drawWithFrame({0, 0, 20, 20}, other, "a");
    // This reference keeps the spinner alive after the cell drops it, so its animation can still
    // be checked.
    auto spinner = cell.indicatorForKey("a");
    cell.removeProgressIndicatorForKey("a");
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(other->colorView()->subviewCount(), 0u);
    EXPECT_TRUE(cell.keys().empty());
    EXPECT_FALSE(cell.indicatorForKey("a"));
}

// Keys without a spinner, and keys never added, must be removable without effect. The second half
// covers copying, clearing and destroying a cell.
TEST_F(HeadlessTest, ProgressCellForgetsKeysThatNeverDrew) {
    KXProgressCell cell;
    cell.addProgressIndicatorForKey("never");
    cell.removeProgressIndicatorForKey("never");
    cell.removeProgressIndicatorForKey("unknown");
    EXPECT_TRUE(cell.keys().empty());
    EXPECT_FALSE(cell.indicatorForKey("never"));

    auto row = KXView::create();
    cell.addProgressIndicatorForKey("a");
    cell.addProgressIndicatorForKey("b");
    // Only "a" is drawn, so the cell holds two keys but one spinner when it is copied and cleared.
    cell.drawWithFrame({0, 0, 20, 20}, row, "a");
    auto copy = cell.copy();
    EXPECT_EQ(copy->keys(), cell.keys());
    EXPECT_FALSE(copy->indicatorForKey("a")) << "a copy carries no spinners";
    cell.clearProgressIndicators();
    EXPECT_TRUE(cell.keys().empty());
    EXPECT_EQ(row->colorView()->subviewCount(), 0u);
    {
        // The inner scope destroys the cell while the row lives on, so the row can be checked for
        // a spinner left behind.
        KXProgressCell gone;
        gone.addProgressIndicatorForKey("a");
        gone.drawWithFrame({0, 0, 20, 20}, row, "a");
    }
    EXPECT_EQ(row->colorView()->subviewCount(), 0u) << "a freed cell takes its spinners out";
}

}  // namespace
