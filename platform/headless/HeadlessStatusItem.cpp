/*
 * Simulates a status item whose menu entries are chosen by tag or by title. Both ways take the
 * first match that is not a separator and pass it to run(), which calls the action directly,
 * before choose() returns.
 */
#include "platform/headless/HeadlessStatusItem.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessStatusItem::setIcon(const std::string& name, const std::string& alternateName) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
    // Only a change of the main icon is recorded: setting A, B, B and A on a new item adds A, B
    // and A.
    if (name != icon_) iconHistory_.push_back(name);
    icon_ = name;
    alternateIcon_ = alternateName;
}

void HeadlessStatusItem::openMenu() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
    if (delegate_) delegate_->statusItemMenuWillOpen(*this);
}

bool HeadlessStatusItem::choose(int tag) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
    for (const auto& item : items_)
        if (!item.separator && item.tag == tag) return run(&item);
    return false;
}

bool HeadlessStatusItem::choose(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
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

// Answers a copy, which outlives a change of menu, and finds disabled items too.
std::optional<StatusMenuItem> HeadlessStatusItem::item(int tag) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
    for (const auto& item : items_)
        if (!item.separator && item.tag == tag) return item;
    return std::nullopt;
}

}  // namespace platform::ui::headless
