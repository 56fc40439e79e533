#include "platform/headless/HeadlessStatusItem.h"

namespace platform::ui::headless {

void HeadlessStatusItem::setIcon(const std::string& name, const std::string& alternateName) {
    if (name != icon_) iconHistory_.push_back(name);
    icon_ = name;
    alternateIcon_ = alternateName;
}

void HeadlessStatusItem::openMenu() {
    if (delegate_) delegate_->statusItemMenuWillOpen(*this);
}

bool HeadlessStatusItem::choose(int tag) {
    for (const auto& item : items_)
        if (!item.separator && item.tag == tag) return run(&item);
    return false;
}

bool HeadlessStatusItem::choose(const std::string& title) {
    for (const auto& item : items_)
        if (!item.separator && item.title == title) return run(&item);
    return false;
}

bool HeadlessStatusItem::run(const StatusMenuItem* item) {
    if (!item->enabled || !item->action) return false;
    auto action = item->action;  // the action may replace the menu
    action();
    return true;
}

std::optional<StatusMenuItem> HeadlessStatusItem::item(int tag) const {
    for (const auto& item : items_)
        if (!item.separator && item.tag == tag) return item;
    return std::nullopt;
}

}  // namespace platform::ui::headless
