/*
 * Adds a background colour per state and a width built from the title and side padding to the
 * brand-font button cell. KXButton::intrinsicContentSize() asks cellSize(), which passes the
 * button's measurements to cellSizeForBounds(). The colour choice reads the enabled, pressed and
 * on state at the time of the call, so a state change needs no stored result to be updated.
 */
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

std::unique_ptr<KXBaseButtonCell> KXRoundedButtonCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    return std::unique_ptr<KXBaseButtonCell>(new KXRoundedButtonCell(*this));
}

void KXRoundedButtonCell::setBackgroundColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    backgroundColor_ = color;
    changed();
}

void KXRoundedButtonCell::setAlternateBackgroundColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    alternateBackgroundColor_ = color;
    changed();
}

void KXRoundedButtonCell::setHighlightedBackgroundColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    highlightedBackgroundColor_ = color;
    changed();
}

void KXRoundedButtonCell::setDisabledBackgroundColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    disabledBackgroundColor_ = color;
    changed();
}

void KXRoundedButtonCell::setHorizontalPadding(double padding) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    // Negative, infinite and NaN padding all become 0, which keeps the width sum in
    // cellSizeForBounds() finite and no smaller than the title.
    horizontalPadding_ = std::isfinite(padding) ? std::max(0.0, padding) : 0;
    changed();
}

KXButtonCell::OptionalColor KXRoundedButtonCell::backgroundColorToDraw() const {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    OptionalColor chosen;
    if (!isEnabled())
        chosen = disabledBackgroundColor_;
    else if (isHighlighted())
        chosen = highlightedBackgroundColor_;
    else if (state() == On)
        chosen = alternateBackgroundColor_;
    else
        return backgroundColor_;
    // A state without its own colour falls back to the normal background, which may itself be
    // unset. A disabled cell with only a grey normal background stays grey.
    return chosen ? chosen : backgroundColor_;
}

platform::ui::Size KXRoundedButtonCell::cellSizeForBounds(double boundsWidth, platform::ui::Size base,
                                                          double titleWidth) const {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    // Rounded up so that a fractional title width is not cut. Padding 10 and a title of 45.3 give
    // 65.3, so 66; bounds of 50 would limit that to 50. The base size supplies only the height.
    const double wanted = std::ceil(2 * horizontalPadding_ + titleWidth);
    return {std::min(boundsWidth, wanted), base.height};
}

platform::ui::Size KXRoundedButtonCell::cellSize(const platform::ui::Button& button) const {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    // The largest double stands for no width limit, so the wanted width wins.
    return cellSizeForBounds(std::numeric_limits<double>::max(), button.naturalSize(), button.titleSize().width);
}

bool KXRoundedButtonCell::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    if (key == "__horPadding") {
        const auto padding = KXBaseView::readNumber(value);
        // Unreadable text keeps the old padding and returns false; a readable negative number is
        // accepted and stored as 0.
        if (padding) setHorizontalPadding(*padding);
        return padding.has_value();
    }
    // The background colours are set by the screens' styles; descriptions
    // may give them too.
    const auto color = KXColorUtils::colorWithHexRepresentation(value);
    if (key == "__backgroundClr")
        setBackgroundColor(color);
    else if (key == "__alternateBackgroundClr")
        setAlternateBackgroundColor(color);
    else if (key == "__highlightedBackgroundClr")
        setHighlightedBackgroundColor(color);
    else if (key == "__disabledBackgroundClr")
        setDisabledBackgroundColor(color);
    else
        return KXProximaButtonCell::setAttribute(key, value);
    // Reached for the four background keys, whether or not their text gave a colour.
    return true;
}

std::optional<std::string> KXRoundedButtonCell::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
    // Gives the padding as stored, after clamping: setting "-5" reads back as "0.000000".
    if (key == "__horPadding") return std::to_string(horizontalPadding_);
    return KXProximaButtonCell::attribute(key);
}
