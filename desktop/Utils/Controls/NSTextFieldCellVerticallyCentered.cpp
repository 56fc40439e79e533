/*
 * Shrinks the base cell's title rectangle to the text height and centres it when the text is
 * lower, and swaps the text colour for white on a highlighted cell with a dark background.
 */
#include "desktop/Utils/Controls/NSTextFieldCellVerticallyCentered.h"

#include <cmath>

#include "platform/base/MainThreadChecker.h"

NSTextFieldCellVerticallyCentered::NSTextFieldCellVerticallyCentered() { setWraps(true); }

std::unique_ptr<KXBaseTextFieldCell> NSTextFieldCellVerticallyCentered::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("NSTextFieldCellVerticallyCentered");
    return std::unique_ptr<KXBaseTextFieldCell>(new NSTextFieldCellVerticallyCentered(*this));
}

platform::ui::Rect NSTextFieldCellVerticallyCentered::titleRectForBounds(const platform::ui::Rect& bounds,
                                                                         double textHeight) const {
    VELMORA_ASSERT_MAIN_THREAD("NSTextFieldCellVerticallyCentered");
    platform::ui::Rect rect = KXBaseTextFieldCell::titleRectForBounds(bounds, textHeight);
    const int height = static_cast<int>(std::lround(textHeight));
    // Text that fills the rectangle or exceeds it keeps the base rectangle, so its start is not
    // pushed up. Otherwise the base y is replaced: a bounds height of 30 at y 100 with text 14
    // high gives 8 + 100 = 108.
    if (height < rect.height) {
        rect.y = (bounds.height - height) / 2 + bounds.y;
        rect.height = height;
    }
    return rect;
}

std::optional<platform::ui::Color> NSTextFieldCellVerticallyCentered::textColorToDraw() const {
    VELMORA_ASSERT_MAIN_THREAD("NSTextFieldCellVerticallyCentered");
    if (isHighlighted() && isOnDarkBackground()) return platform::ui::Color{1, 1, 1, 1};
    return KXBaseTextFieldCell::textColorToDraw();
}
