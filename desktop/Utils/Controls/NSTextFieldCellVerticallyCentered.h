#pragma once
// A plain text cell that centres its text vertically when the text is lower
// than its rectangle, wraps it over the lines that fit, and draws it white
// while highlighted on a dark background (a selected row). Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXBaseTextFieldCell.h"

class NSTextFieldCellVerticallyCentered : public KXBaseTextFieldCell {
public:
    NSTextFieldCellVerticallyCentered();
    std::unique_ptr<KXBaseTextFieldCell> copy() const override;

    // The plain rectangle; when TEXT_HEIGHT (measured for its width) is below
    // its height, y becomes (bounds height − text height) / 2 + the bounds' y
    // and the height the text height.
    platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds, double textHeight) const override;
    std::optional<platform::ui::Color> textColorToDraw() const override;
    bool drawsVerticallyCentered() const override { return true; }

protected:
    NSTextFieldCellVerticallyCentered(const NSTextFieldCellVerticallyCentered& other) = default;
};
