/*
 * Tracks whether a menu is open and where, and sends both choosing and dismissing through close(),
 * which tells the delegate.
 */
#include "platform/headless/HeadlessPopUpMenu.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessPopUpMenu::popUpAtPoint(View& view, Point point) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
    anchor_ = &view;
    point_ = point;
    open_ = true;
}

void HeadlessPopUpMenu::popUpUnderView(View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
    anchor_ = &view;
    point_.reset();
    open_ = true;
}

bool HeadlessPopUpMenu::close() {
    if (!open_) return false;
    // Cleared before the callback, so a dismiss() from inside it returns at once instead of
    // notifying again.
    open_ = false;
    const auto keep = weak_from_this().lock();  // the delegate may drop the menu
    if (delegate_) delegate_->popUpMenuDidClose(*this);
    return true;
}

bool HeadlessPopUpMenu::choose(size_t index) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
    if (!open_ || index >= items_.size() || items_[index].separator || !items_[index].enabled) return false;
    // Copied first, because the delegate called by close() may replace the items. The action is
    // posted only after the delegate has heard of the closing.
    auto action = items_[index].action;
    close();
    if (action) EventLoop::main().post(std::move(action));
    return true;
}

}  // namespace platform::ui::headless
