#pragma once
// Column widths of the music screens' tables: the width a column's widest
// cell needs, and one width a column must keep.
//
// Guarantees: main thread only (columns are views' state); nothing throws.

#include <cstddef>

#include "platform/ui/Drawing.h"

// What the helpers need of a table column: its table's rows and row height,
// the width one prepared cell of the column needs within BOUNDS, and its
// three widths.
class KXResizableTableColumn {
public:
    virtual ~KXResizableTableColumn() = default;
    virtual size_t numberOfRows() const = 0;
    virtual double rowHeight() const = 0;
    virtual double cellWidth(size_t row, platform::ui::Size bounds) const = 0;
    virtual void setMinWidth(double width) = 0;
    virtual void setMaxWidth(double width) = 0;
    virtual void setWidth(double width) = 0;
};

class KXTableColumnAutoresizing {
public:
    // The widest cell of COLUMN for an unbounded width and the row height,
    // rounded up; 0 without rows.
    static double maxContentWidth(const KXResizableTableColumn& column);
    // The minimum, the maximum and the width, in this order, become WIDTH.
    static void setStrictWidth(KXResizableTableColumn& column, double width);
};
