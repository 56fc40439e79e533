/*
 * Keeps a brand style and size beside the cell's font and turns them into a font whenever either
 * changes. Brand fonts go in through setBaseFont(), while setFont() is the way in for other fonts
 * and clears both settings.
 */
#include "desktop/Utils/Controls/KXProximaFontCell.h"

#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Controls/KXTextFieldCell.h"
#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

template <class Cell>
void KXProximaFontCell<Cell>::setProximaFontStyle(unsigned style) {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaFontCell");
    style_ = style;
    if (style != KXProximaFontStyleNone)
        applyBrandFont();
    else
        setFont(KXFontHelper::systemFontOfSize(KXFontHelper::systemFontSize()));
}

template <class Cell>
void KXProximaFontCell<Cell>::setProximaFontSize(double size) {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaFontCell");
    size_ = size;
    // Without a style the size is only stored: size 20 and then style Bold gives Bold at 20.
    applyBrandFont();
}

template <class Cell>
void KXProximaFontCell<Cell>::applyBrandFont() {
    if (style_ == KXProximaFontStyleNone) return;
    // Written as a negation so that NaN is caught too; -3, 0 and NaN all become 13.
    if (!(size_ > 0)) size_ = KXFontHelper::systemFontSize();
    // Calling setFont() here would wipe the style and size just applied.
    this->setBaseFont(KXFontHelper::brandFontOrStandIn(style_, size_));
}

template <class Cell>
void KXProximaFontCell<Cell>::setFont(const platform::ui::Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaFontCell");
    Cell::setFont(font);
    style_ = KXProximaFontStyleNone;
    size_ = 0;
}

template <class Cell>
bool KXProximaFontCell<Cell>::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaFontCell");
    if (key == "__proximaStyle") {
        const unsigned style = KXFontHelper::proximaStyleForName(value);
        // An unknown name must not reach the setter, where style 0 would reset the font.
        if (style != KXProximaFontStyleNone) setProximaFontStyle(style);
        return style != KXProximaFontStyleNone;
    }
    if (key == "__proximaSize") {
        const auto size = KXBaseView::readNumber(value);
        if (size) setProximaFontSize(*size);
        return size.has_value();
    }
    return Cell::setAttribute(key, value);
}

template <class Cell>
std::optional<std::string> KXProximaFontCell<Cell>::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaFontCell");
    if (key == "__proximaStyle") return KXFontHelper::proximaNameForStyle(style_);
    if (key == "__proximaSize") return std::to_string(size_);
    return Cell::attribute(key);
}

// The template's bodies are visible only here, so a cell type not listed would fail to link.
template class KXProximaFontCell<KXButtonCell>;
template class KXProximaFontCell<KXTextFieldCell>;
