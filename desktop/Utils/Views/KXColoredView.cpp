#include "desktop/Utils/Views/KXColoredView.h"

#include "desktop/Utils/KXColorUtils.h"

std::shared_ptr<KXColoredView> KXColoredView::create() { return std::shared_ptr<KXColoredView>(new KXColoredView()); }

void KXColoredView::setBackgroundColor(std::optional<platform::ui::Color> color) {
    backgroundColor_ = color;
    colorView()->setBackgroundColor(color);
}

bool KXColoredView::setAttribute(const std::string& key, const std::string& value) {
    if (key != "__backgroundClr") return KXView::setAttribute(key, value);
    setBackgroundColor(KXColorUtils::colorWithHexRepresentation(value));
    return true;
}

std::optional<std::string> KXColoredView::attribute(const std::string& key) const {
    if (key != "__backgroundClr") return KXView::attribute(key);
    if (!backgroundColor_) return std::nullopt;
    return KXColorUtils::hexRepresentation(*backgroundColor_);
}
