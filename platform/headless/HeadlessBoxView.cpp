#include "platform/headless/HeadlessBoxView.h"

#include <algorithm>

namespace platform::ui::headless {

void HeadlessBoxView::addView(std::shared_ptr<View> view, BoxItem item) {
    if (!view) return;
    removeView(*view);
    views_.emplace_back(std::move(view), item);
}

void HeadlessBoxView::removeView(const View& view) {
    std::erase_if(views_, [&](const auto& entry) { return entry.first.get() == &view; });
}

std::vector<std::shared_ptr<View>> HeadlessBoxView::views() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& entry : views_) out.push_back(entry.first);
    return out;
}

std::vector<Rect> HeadlessBoxView::frames(Size size) const {
    std::vector<BoxItem> items;
    for (const auto& entry : views_) items.push_back(entry.second);
    return boxFrames(orientation_, spacing_, padding_, items, size);
}

}  // namespace platform::ui::headless
