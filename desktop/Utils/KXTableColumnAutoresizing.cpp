/*
 * Measures a column by asking it for the width of each row's cell and keeping the largest, and
 * pins a column by giving its three widths one value; nothing is kept between calls.
 */
#include "desktop/Utils/KXTableColumnAutoresizing.h"
#include "platform/base/MainThreadChecker.h"

#include <cmath>
#include <limits>

double KXTableColumnAutoresizing::maxContentWidth(const KXResizableTableColumn& column) {
    VELMORA_ASSERT_MAIN_THREAD("KXTableColumnAutoresizing");
    const platform::ui::Size bounds{std::numeric_limits<double>::max(), column.rowHeight()};
    // Starting from 0 keeps the result from going negative; widths of 10.2 and 41.3 give 42.
    double widest = 0;
    for (size_t row = 0, rows = column.numberOfRows(); row < rows; ++row) {
        const double width = column.cellWidth(row, bounds);
        if (width > widest) widest = width;  // NaN never wins
    }
    return std::ceil(widest);
}

void KXTableColumnAutoresizing::setStrictWidth(KXResizableTableColumn& column, double width) {
    VELMORA_ASSERT_MAIN_THREAD("KXTableColumnAutoresizing");
    column.setMinWidth(width);
    column.setMaxWidth(width);
    column.setWidth(width);
}
