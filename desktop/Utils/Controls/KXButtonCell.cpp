/*
 * Picks a title colour and an image from the cell's state: disabled, pressed, switched on or
 * hovered. The setters and the mouse callbacks only store a value and report the change; the
 * choice is made afresh whenever desiredTitleColor() or desiredImage() is asked. The two choices
 * treat a missing value differently: a colour may come out unset, while imageToDraw() puts the
 * cell's ordinary image in place of an empty one.
 */
#include "desktop/Utils/Controls/KXButtonCell.h"

#include "desktop/Utils/KXColorUtils.h"
#include "platform/base/MainThreadChecker.h"

std::unique_ptr<KXBaseButtonCell> KXButtonCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    // The copy constructor is protected, which rules out std::make_unique. The copy takes along
    // the hover flag as well as the colours and images.
    return std::unique_ptr<KXBaseButtonCell>(new KXButtonCell(*this));
}

void KXButtonCell::setTitleColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    titleColor_ = color;
    changed();
}

void KXButtonCell::setHighlightedTitleColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    highlightedTitleColor_ = color;
    changed();
}

void KXButtonCell::setAlternateTitleColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    alternateTitleColor_ = color;
    changed();
}

void KXButtonCell::setDisabledTitleColor(OptionalColor color) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    disabledTitleColor_ = color;
    changed();
}

void KXButtonCell::setHighlightedImage(const platform::ui::Image& image) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    highlightedImage_ = image;
    changed();
}

void KXButtonCell::setDisabledImage(const platform::ui::Image& image) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    // Setting the same image again returns before the dimming setting is touched, so a dimming
    // choice made in between survives.
    if (image == disabledImage_) return;
    disabledImage_ = image;
    setImageDimsWhenDisabled(false);
}

void KXButtonCell::setHoveredImage(const platform::ui::Image& image) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    hoveredImage_ = image;
    setShowsBorderOnlyWhileMouseInside(!hoveredImage_.empty());
}

void KXButtonCell::mouseEntered() {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    hovered_ = true;
    changed();
}

void KXButtonCell::mouseExited() {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    hovered_ = false;
    changed();
}

KXButtonCell::OptionalColor KXButtonCell::desiredTitleColor() const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    // The order is the priority: disabled beats pressed, and pressed beats the alternate colour.
    // Only the alternate colour gives way to the title colour when unset. With a red title, a blue
    // alternate, no highlighted colour and the state on, a pressed cell yields no colour, neither
    // blue nor red.
    if (!isEnabled()) return disabledTitleColor_;
    if (isHighlighted()) return highlightedTitleColor_;
    if (alternateTitleColor_ && state() != Off) return alternateTitleColor_;
    return titleColor_;
}

platform::ui::Image KXButtonCell::desiredImage() const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    // A disabled cell without a disabled image goes on to the pressed and hovered tests, unlike
    // the title colour, which stops at disabled.
    if (!disabledImage_.empty() && !isEnabled()) return disabledImage_;
    // Pressed ends the search even when its image is empty, so a pressed and hovered cell without
    // a highlighted image shows the ordinary image, not the hovered one.
    if (isHighlighted()) return highlightedImage_;
    if (hovered_) return hoveredImage_;
    return {};
}

platform::ui::Image KXButtonCell::imageToDraw() const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    auto chosen = desiredImage();
    return chosen.empty() ? image() : chosen;
}

bool KXButtonCell::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    // The value is read as a colour before the key is known; the image and focus ring keys ignore
    // the result.
    const auto color = KXColorUtils::colorWithHexRepresentation(value);
    // The setters return nothing, so the comma supplies the true. A known key therefore reports
    // success whatever its text holds.
    if (key == "__titleClr") return setTitleColor(color), true;
    if (key == "__alternateClr") return setAlternateTitleColor(color), true;
    if (key == "__highlightedClr") return setHighlightedTitleColor(color), true;
    if (key == "__disabledClr") return setDisabledTitleColor(color), true;
    if (key == "__highlightedImg") return setHighlightedImage({value}), true;
    if (key == "__disabledImg") return setDisabledImage({value}), true;
    if (key == "__hoveredImg") return setHoveredImage({value}), true;
    if (key == "__noFocusRing") return setFocusRingNone(true), true;
    return KXBaseButtonCell::setAttribute(key, value);
}

std::optional<std::string> KXButtonCell::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
    const auto hex = [](const OptionalColor& c) -> std::optional<std::string> {
        return c ? std::optional<std::string>(KXColorUtils::hexRepresentation(*c)) : std::nullopt;
    };
    if (key == "__titleClr") return hex(titleColor_);
    if (key == "__alternateClr") return hex(alternateTitleColor_);
    if (key == "__highlightedClr") return hex(highlightedTitleColor_);
    if (key == "__disabledClr") return hex(disabledTitleColor_);
    // An unset image reads back as its stored path, while an unset colour reads back as no value
    // at all.
    if (key == "__highlightedImg") return highlightedImage_.path;
    if (key == "__disabledImg") return disabledImage_.path;
    if (key == "__hoveredImg") return hoveredImage_.path;
    if (key == "__noFocusRing") return std::string(focusRingNone() ? "YES" : "NO");
    return KXBaseButtonCell::attribute(key);
}
