/*
 * Keeps a map of controls by position and one shared style, and brings the two together whenever
 * either changes. Without a style, objects are only stored and wait for setStyle().
 */
#include "desktop/Music/Sources/UI/Views/KXStyleController.h"

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

void KXStyleController::setStyle(std::shared_ptr<KXStyle> style) {
    VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
    // Compared by pointer, so setting the same style object again repaints nothing; applyStyle()
    // does that.
    if (style == style_) return;
    style_ = std::move(style);
    applyStyle();
}

void KXStyleController::setObject(std::shared_ptr<KXBaseView> object, int position) {
    VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
    if (!object) {
        objects_.erase(position);
        return;
    }
    // A new position starts as a null slot, which cannot equal the non-null object, so it is
    // filled below and no null stays in the map.
    auto& slot = objects_[position];
    if (slot == object) return;
    slot = std::move(object);
    if (style_) style_->applyToObject(slot.get());
}

std::shared_ptr<KXBaseView> KXStyleController::object(int position) const {
    VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
    const auto it = objects_.find(position);
    return it == objects_.end() ? nullptr : it->second;
}

void KXStyleController::applyStyle() {
    VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
    if (!style_) return;
    for (const auto& [position, object] : objects_) style_->applyToObject(object.get());
}
