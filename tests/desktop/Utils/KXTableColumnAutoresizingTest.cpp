/*
 * Checks how a column is measured by its content and how it is pinned to one width. A fake column
 * supplies the row count, row height and cell widths, and records the setter calls it receives.
 * The tests then compare the measured width or the recorded calls.
 */
#include "desktop/Utils/KXTableColumnAutoresizing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Column : KXResizableTableColumn {
    std::vector<double> widths;
    double height = 24;
    std::vector<std::string> calls;
    // Mutable because cellWidth() is const but still has to note the bounds it was given.
    mutable double seenBoundsHeight = 0;
    size_t numberOfRows() const override { return widths.size(); }
    double rowHeight() const override { return height; }
    double cellWidth(size_t row, platform::ui::Size bounds) const override {
        seenBoundsHeight = bounds.height;
        return widths[row];
    }
    void setMinWidth(double w) override { calls.push_back("min " + std::to_string(static_cast<int>(w))); }
    void setMaxWidth(double w) override { calls.push_back("max " + std::to_string(static_cast<int>(w))); }
    void setWidth(double w) override { calls.push_back("width " + std::to_string(static_cast<int>(w))); }
};

TEST(KXTableColumnAutoresizing, WidestCellRoundedUp) {
    Column column;
    // A column without rows measures 0.
    EXPECT_EQ(KXTableColumnAutoresizing::maxContentWidth(column), 0);
    column.widths = {40.2, 87.1, 12.0};
    // The widest cell is 87.1, and rounding up to 88 keeps its content from being cut.
    EXPECT_EQ(KXTableColumnAutoresizing::maxContentWidth(column), 88);
    EXPECT_EQ(column.seenBoundsHeight, 24);
}

TEST(KXTableColumnAutoresizing, StrictWidthSetsMinimumMaximumAndWidthInOrder) {
    Column column;
    KXTableColumnAutoresizing::setStrictWidth(column, 120);
    // Comparing the whole list fixes the order and also rules out extra calls.
    EXPECT_EQ(column.calls, (std::vector<std::string>{"min 120", "max 120", "width 120"}));
}

}  // namespace
