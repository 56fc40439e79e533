/*
 * Keeps the tree of views and mirrors it into the platform containers. A superview owns its
 * subviews while each subview points back with a bare pointer, so adding, removing and destroying
 * have to change both sides. A frame set while the view has no superview is only stored, and
 * reaches the container when the view is added. The attribute functions are the last fallback for
 * keys that a subclass does not take.
 */
#include "desktop/Utils/Views/KXBaseView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"
#include "platform/ui/ColorView.h"

KXBaseView::~KXBaseView() {
    // A subview held elsewhere can outlive this view, so its back pointer is cleared before it
    // dangles.
    for (const auto& view : subviews_) view->superview_ = nullptr;
}

void KXBaseView::setFrame(const platform::ui::Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    frame_ = frame;
    if (superview_)
        if (auto* container = superview_->platformContainer()) container->setSubviewFrame(*platformView(), frame);
}

void KXBaseView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    hidden_ = hidden;
    platformSetHidden(hidden);
}

bool KXBaseView::addSubview(const std::shared_ptr<KXBaseView>& view) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    auto* container = platformContainer();
    if (!container || !view || view.get() == this) return false;
    for (const KXBaseView* up = this; up; up = up->superview_)
        if (up == view.get()) return false;  // a view never holds its own ancestor
    const auto keep = view;
    // Leaving the old superview first keeps the view in one list at a time; adding it again to the
    // same superview moves it to the end.
    view->removeFromSuperview();
    container->addSubview(view->platformView(), view->frame_);
    view->superview_ = this;
    subviews_.push_back(view);
    return true;
}

void KXBaseView::removeFromSuperview() {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    KXBaseView* parent = superview_;
    if (!parent) return;
    superview_ = nullptr;
    if (auto* container = parent->platformContainer()) container->removeSubview(*platformView());
    // This comes last because dropping the list's reference may destroy this view.
    std::erase_if(parent->subviews_, [&](const std::shared_ptr<KXBaseView>& v) { return v.get() == this; });
}

void KXBaseView::invalidateIntrinsicContentSize() {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    // Counted before the observer runs, so the observer already reads the new count.
    ++invalidations_;
    if (observer_) observer_(*this);
}

bool KXBaseView::setAttribute(const std::string&, const std::string&) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    return false;
}

std::optional<std::string> KXBaseView::attribute(const std::string&) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    return std::nullopt;
}

std::optional<double> KXBaseView::readNumber(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    if (text.empty() || text.size() > 64) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text has to be used up, so "12px" gives no number; "nan" and "inf" fail the finite
    // test, and "1e6" is just within the limit.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || std::fabs(value) > 1e6) return std::nullopt;
    return value;
}

std::optional<bool> KXBaseView::readBool(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    // The spelling has to match exactly: "yes" or "True" gives no value, which is not the same as
    // false.
    if (text == "YES" || text == "true" || text == "1") return true;
    if (text == "NO" || text == "false" || text == "0") return false;
    return std::nullopt;
}

void KXBaseView::setAccessibility(platform::ui::Accessibility accessibility) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
    platform::ui::Backend::current().setAccessibility(*platformView(), std::move(accessibility));
}
