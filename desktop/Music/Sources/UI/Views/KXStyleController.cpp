#include "desktop/Music/Sources/UI/Views/KXStyleController.h"

#include "desktop/Utils/Views/KXBaseView.h"

void KXStyleController::setStyle(std::shared_ptr<KXStyle> style) {
    if (style == style_) return;
    style_ = std::move(style);
    applyStyle();
}

void KXStyleController::setObject(std::shared_ptr<KXBaseView> object, int position) {
    if (!object) {
        objects_.erase(position);
        return;
    }
    auto& slot = objects_[position];
    if (slot == object) return;
    slot = std::move(object);
    if (style_) style_->applyToObject(slot.get());
}

std::shared_ptr<KXBaseView> KXStyleController::object(int position) const {
    const auto it = objects_.find(position);
    return it == objects_.end() ? nullptr : it->second;
}

void KXStyleController::applyStyle() {
    if (!style_) return;
    for (const auto& [position, object] : objects_) style_->applyToObject(object.get());
}
