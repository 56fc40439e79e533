#include "platform/headless/HeadlessColorView.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessColorView::addSubview(std::shared_ptr<View> view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
    if (!view || view.get() == this) return;
    removeSubview(*view);
    subviews_.push_back({std::move(view), frame});
}

void HeadlessColorView::setSubviewFrame(const View& view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
    for (auto& placed : subviews_)
        if (placed.view.get() == &view) placed.frame = frame;
}

void HeadlessColorView::removeSubview(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
    std::erase_if(subviews_, [&](const Placed& p) { return p.view.get() == &view; });
}

std::optional<Rect> HeadlessColorView::frameOf(const View& view) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
    for (const auto& placed : subviews_)
        if (placed.view.get() == &view) return placed.frame;
    return std::nullopt;
}

bool HeadlessColorView::click() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
    if (hidden_ || !captures_) return false;
    const auto keep = shared_from_this();  // the delegate may drop the view's owner
    if (delegate_) delegate_->colorViewClicked(*this);
    return true;
}

}  // namespace platform::ui::headless
