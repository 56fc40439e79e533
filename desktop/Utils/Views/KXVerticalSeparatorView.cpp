/*
 * Keeps the line's colour and spacing next to a platform separator view and derives the intrinsic
 * size from the spacing and the frame's height. Attributes from an interface file go through the
 * same setters as calls from code, so both invalidate the size alike. Keys the separator does not
 * know go on to the base view.
 */
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"

#include "desktop/Utils/KXColorUtils.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXVerticalSeparatorView> KXVerticalSeparatorView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    return std::shared_ptr<KXVerticalSeparatorView>(new KXVerticalSeparatorView());
}

KXVerticalSeparatorView::KXVerticalSeparatorView() : view_(platform::ui::Backend::current().createSeparatorView()) {
    // Going through the setter makes lineColor_ and the platform view start with the same colour.
    setLineColor(platform::ui::Color{0, 0, 0, 1});
}

void KXVerticalSeparatorView::setLineColor(std::optional<platform::ui::Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    lineColor_ = color;
    view_->setLineColor(color);
}

void KXVerticalSeparatorView::setSpacing(double spacing) {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    // Setting the same spacing again causes no new layout.
    if (spacing == spacing_) return;
    spacing_ = spacing;
    invalidateIntrinsicContentSize();
}

void KXVerticalSeparatorView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    const bool changed = hidden != isHidden();
    KXBaseView::setHidden(hidden);
    if (changed) invalidateIntrinsicContentSize();
}

platform::ui::Size KXVerticalSeparatorView::intrinsicContentSize() const {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    if (isHidden()) return {0, 0};
    // Spacing on both sides plus the 1 point line: a spacing of 4 gives 9, a spacing of 0 gives 1.
    return {2 * spacing_ + 1, static_cast<double>(frame().height)};
}

bool KXVerticalSeparatorView::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    if (key == "__lineColor") {
        setLineColor(KXColorUtils::colorWithHexRepresentation(value));
        return true;
    }
    if (key == "__spacing") {
        const auto spacing = readNumber(value);
        if (spacing) setSpacing(*spacing);
        // Text that is no number leaves the spacing as it was and answers false.
        return spacing.has_value();
    }
    return KXBaseView::setAttribute(key, value);
}

std::optional<std::string> KXVerticalSeparatorView::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXVerticalSeparatorView");
    // Without a colour the key falls through to the base view's answer.
    if (key == "__lineColor" && lineColor_) return KXColorUtils::hexRepresentation(*lineColor_);
    // std::to_string writes six decimals, so a spacing of 4 reads back as "4.000000".
    if (key == "__spacing") return std::to_string(spacing_);
    return KXBaseView::attribute(key);
}
