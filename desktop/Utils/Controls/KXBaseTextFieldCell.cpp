/*
 * Holds the text settings of a field and hands them to a platform text field. Setters store the
 * value and then call changed(); apply() later sends colour, font, wrapping and vertical centring
 * to the field. Methods that check the thread expect the main one.
 */
#include "desktop/Utils/Controls/KXBaseTextFieldCell.h"

#include "desktop/Utils/Controls/KXFontHelper.h"
#include "platform/base/MainThreadChecker.h"

KXBaseTextFieldCell::KXBaseTextFieldCell() : font_(KXFontHelper::systemFontOfSize(KXFontHelper::systemFontSize())) {}

// Members not listed here start from their defaults in the copy, so a new setting has to be added
// to this list to be carried over.
KXBaseTextFieldCell::KXBaseTextFieldCell(const KXBaseTextFieldCell& other)
    : textColor_(other.textColor_),
      font_(other.font_),
      wraps_(other.wraps_),
      highlighted_(other.highlighted_),
      darkBackground_(other.darkBackground_) {}

std::unique_ptr<KXBaseTextFieldCell> KXBaseTextFieldCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    // This builds a KXBaseTextFieldCell whatever the dynamic type, so fields added by a derived
    // class are not copied.
    return std::unique_ptr<KXBaseTextFieldCell>(new KXBaseTextFieldCell(*this));
}

void KXBaseTextFieldCell::setTextColor(std::optional<platform::ui::Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    textColor_ = color;
    changed();
}

void KXBaseTextFieldCell::setFont(const platform::ui::Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    setBaseFont(font);
}

// Unlike setFont(), this has no thread check of its own.
void KXBaseTextFieldCell::setBaseFont(const platform::ui::Font& font) {
    font_ = font;
    changed();
}

void KXBaseTextFieldCell::setWraps(bool wraps) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    wraps_ = wraps;
    changed();
}

void KXBaseTextFieldCell::setHighlighted(bool highlighted) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    highlighted_ = highlighted;
    changed();
}

void KXBaseTextFieldCell::setOnDarkBackground(bool dark) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    darkBackground_ = dark;
    changed();
}

platform::ui::Rect KXBaseTextFieldCell::titleRectForBounds(const platform::ui::Rect& bounds, double) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    // The text gets the full bounds; the second argument plays no part here.
    return bounds;
}

void KXBaseTextFieldCell::apply(platform::ui::TextField& field) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    // The colour comes from textColorToDraw(), not straight from textColor_, so the drawn colour
    // can differ from the stored one.
    field.setTextColor(textColorToDraw());
    field.setFont(font_);
    field.setWraps(wraps_);
    field.setVerticallyCentered(drawsVerticallyCentered());
}

bool KXBaseTextFieldCell::setAttribute(const std::string&, const std::string&) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    // No key is known at this level, so false is the answer for each, and attribute() likewise
    // gives no value.
    return false;
}

std::optional<std::string> KXBaseTextFieldCell::attribute(const std::string&) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
    return std::nullopt;
}
