#include "desktop/Utils/Controls/KXProximaTextFieldCell.h"

#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXBaseView.h"

std::unique_ptr<KXBaseTextFieldCell> KXProximaTextFieldCell::copy() const {
    return std::unique_ptr<KXBaseTextFieldCell>(new KXProximaTextFieldCell(*this));
}

void KXProximaTextFieldCell::setProximaFontStyle(unsigned style) {
    style_ = style;
    if (style != KXProximaFontStyleNone)
        applyBrandFont();
    else
        setFont(KXFontHelper::systemFontOfSize(KXFontHelper::systemFontSize()));
}

void KXProximaTextFieldCell::setProximaFontSize(double size) {
    size_ = size;
    applyBrandFont();
}

void KXProximaTextFieldCell::applyBrandFont() {
    if (style_ == KXProximaFontStyleNone) return;
    if (!(size_ > 0)) size_ = KXFontHelper::systemFontSize();
    setBaseFont(KXFontHelper::brandFontOrStandIn(style_, size_));
}

void KXProximaTextFieldCell::setFont(const platform::ui::Font& font) {
    KXTextFieldCell::setFont(font);
    style_ = KXProximaFontStyleNone;
    size_ = 0;
}

bool KXProximaTextFieldCell::setAttribute(const std::string& key, const std::string& value) {
    if (key == "__proximaStyle") {
        const unsigned style = KXFontHelper::proximaStyleForName(value);
        if (style != KXProximaFontStyleNone) setProximaFontStyle(style);
        return style != KXProximaFontStyleNone;
    }
    if (key == "__proximaSize") {
        const auto size = KXBaseView::readNumber(value);
        if (size) setProximaFontSize(*size);
        return size.has_value();
    }
    return KXTextFieldCell::setAttribute(key, value);
}

std::optional<std::string> KXProximaTextFieldCell::attribute(const std::string& key) const {
    if (key == "__proximaStyle") return KXFontHelper::proximaNameForStyle(style_);
    if (key == "__proximaSize") return std::to_string(size_);
    return KXTextFieldCell::attribute(key);
}
