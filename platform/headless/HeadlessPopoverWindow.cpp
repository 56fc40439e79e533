/*
 * Holds a pop-over's state and turns simulated input into delegate calls. The window is visible
 * exactly while parentView_ is set, so showOver() and hide() just set and clear that pointer. The
 * input methods do not hide the window themselves; that is left to the delegate, which may also
 * release the window during the call.
 */
#include "platform/headless/HeadlessPopoverWindow.h"

#include "platform/base/MainThreadChecker.h"
#include "platform/headless/HeadlessDrawingView.h"

namespace platform::ui::headless {

void HeadlessPopoverWindow::setContentView(std::shared_ptr<View> view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    content_ = std::move(view);
    contentFrame_ = frame;
}

void HeadlessPopoverWindow::showOver(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    // Only the address is kept, so this does not keep the view alive. A second call while shown
    // moves the window to the new view.
    parentView_ = &view;
}

void HeadlessPopoverWindow::hide() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    parentView_ = nullptr;
}

std::vector<uint32_t> HeadlessPopoverWindow::render() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    // Only the frame's size counts here, not its position or the content view. Without a delegate
    // nothing is drawn.
    return renderWithCairo({static_cast<double>(frame_.width), static_cast<double>(frame_.height)},
                           [&](cairo_t* cr, Size size) {
                               if (delegate_) delegate_->popoverWindowDraw(*this, cr, size);
                           });
}

bool HeadlessPopoverWindow::pressElsewhere() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    if (!watches_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowMouseDownOutside(*this);
    return true;
}

bool HeadlessPopoverWindow::deactivateParent() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    if (!parentView_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowParentDeactivated(*this);
    return true;
}

bool HeadlessPopoverWindow::pressEscape() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    if (!hasFocus()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowCancelled(*this);
    return true;
}

bool HeadlessPopoverWindow::pressEscapeInParent() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
    // The opposite case to pressEscape(): a visible window answers exactly one of the two,
    // depending on takesFocus_, and a hidden one neither.
    if (takesFocus_ || !isVisible()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowCancelled(*this);
    return true;
}

}  // namespace platform::ui::headless
