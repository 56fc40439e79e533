/*
 * Stores the background colour and passes it on to the platform colour view on each change. The
 * attribute functions translate between hex text and that stored colour, and leave other keys to
 * KXView.
 */
#include "desktop/Utils/Views/KXColoredView.h"

#include "desktop/Utils/KXColorUtils.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXColoredView> KXColoredView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXColoredView");
    return std::shared_ptr<KXColoredView>(new KXColoredView());
}

void KXColoredView::setBackgroundColor(std::optional<platform::ui::Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("KXColoredView");
    backgroundColor_ = color;
    colorView()->setBackgroundColor(color);
}

bool KXColoredView::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXColoredView");
    if (key != "__backgroundClr") return KXView::setAttribute(key, value);
    setBackgroundColor(KXColorUtils::colorWithHexRepresentation(value));
    return true;
}

std::optional<std::string> KXColoredView::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXColoredView");
    if (key != "__backgroundClr") return KXView::attribute(key);
    // Without a colour the known key answers no value, just as an unknown key does in KXBaseView.
    if (!backgroundColor_) return std::nullopt;
    return KXColorUtils::hexRepresentation(*backgroundColor_);
}
