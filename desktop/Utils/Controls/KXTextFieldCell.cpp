/*
 * Moves the base cell's text rectangle to the vertical middle when centring is on, and exposes
 * that switch as an interface-file attribute. Keys other than the cell's own go on to the base
 * class, and an attribute change goes through the setter, so changed() is called for it too.
 */
#include "desktop/Utils/Controls/KXTextFieldCell.h"

#include <cmath>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

std::unique_ptr<KXBaseTextFieldCell> KXTextFieldCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldCell");
    return std::unique_ptr<KXBaseTextFieldCell>(new KXTextFieldCell(*this));
}

void KXTextFieldCell::setVerticallyCentered(bool centered) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldCell");
    verticallyCentered_ = centered;
    changed();
}

platform::ui::Rect KXTextFieldCell::titleRectForBounds(const platform::ui::Rect& bounds, double textHeight) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldCell");
    platform::ui::Rect rect = KXBaseTextFieldCell::titleRectForBounds(bounds, textHeight);
    if (!verticallyCentered_) return rect;
    const int height = static_cast<int>(std::lround(textHeight));
    // The base y is kept as an offset on top of the centred position: a bounds height of 40, a
    // text height of 16.4 (rounded to 16) and a base y of 3 give (40 − 16) / 2 + 3 = 15.
    rect.y = (bounds.height - height) / 2 + rect.y;
    rect.height = height;
    return rect;
}

bool KXTextFieldCell::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldCell");
    if (key != "__vertCentered") return KXBaseTextFieldCell::setAttribute(key, value);
    // Text that readBool() gives no value for leaves the flag as it was and answers false.
    const auto centered = KXBaseView::readBool(value);
    if (centered) setVerticallyCentered(*centered);
    return centered.has_value();
}

std::optional<std::string> KXTextFieldCell::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldCell");
    if (key != "__vertCentered") return KXBaseTextFieldCell::attribute(key);
    return std::string(verticallyCentered_ ? "YES" : "NO");
}
