#include "platform/headless/HeadlessBoxView.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessBoxView::addView(std::shared_ptr<View> view, BoxItem item) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
    if (!view) return;
    removeView(*view);
    views_.emplace_back(std::move(view), item);
}

void HeadlessBoxView::removeView(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
    std::erase_if(views_, [&](const auto& entry) { return entry.first.get() == &view; });
}

std::vector<std::shared_ptr<View>> HeadlessBoxView::views() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
    std::vector<std::shared_ptr<View>> out;
    for (const auto& entry : views_) out.push_back(entry.first);
    return out;
}

std::vector<Rect> HeadlessBoxView::frames(Size size) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
    std::vector<BoxItem> items;
    for (const auto& entry : views_) items.push_back(entry.second);
    return boxFrames(orientation_, spacing_, padding_, items, size);
}

}  // namespace platform::ui::headless
