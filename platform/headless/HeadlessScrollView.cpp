/*
 * Keeps a scroll offset within its document. Size changes and user scrolling all go through
 * scrollTo(), the one place that changes the offset and tells the delegate.
 */
#include "platform/headless/HeadlessScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessScrollView::setDocumentView(std::shared_ptr<View> view, Size size) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
    document_ = std::move(view);
    setDocumentSize(size);
}

void HeadlessScrollView::setDocumentSize(Size size) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
    documentSize_ = size;
    // Applies the old offset to the new size: with a view 240 high at offset 260, shrinking the
    // document from 500 to 400 pulls it back to 160.
    scrollTo(offset_);
}

void HeadlessScrollView::setViewSize(Size size) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
    viewSize_ = size;
    scrollTo(offset_);
}

Point HeadlessScrollView::clamped(Point offset) const {
    const auto clamp = [](double v, double document, double view) {
        // NaN and infinity become 0, and a document smaller than the view allows only 0.
        return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, std::max(0.0, document - view));
    };
    return {clamp(offset.x, documentSize_.width, viewSize_.width),
            clamp(offset.y, documentSize_.height, viewSize_.height)};
}

void HeadlessScrollView::scrollTo(Point offset) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
    const Point next = clamped(offset);
    // An unchanged offset is not reported, so a delegate that sets the same offset again does not
    // loop.
    if (next == offset_) return;
    offset_ = next;
    const auto keep = weak_from_this().lock();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

bool HeadlessScrollView::scrollBy(double dx, double dy) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
    // Hiding blocks only the user's scrolling; scrollTo() still works.
    if (hidden_) return false;
    scrollTo({offset_.x + dx, offset_.y + dy});
    return true;
}

}  // namespace platform::ui::headless
