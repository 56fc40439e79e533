#include "platform/headless/HeadlessPopoverWindow.h"

#include "platform/headless/HeadlessDrawingView.h"

namespace platform::ui::headless {

void HeadlessPopoverWindow::setContentView(std::shared_ptr<View> view, const Rect& frame) {
    content_ = std::move(view);
    contentFrame_ = frame;
}

void HeadlessPopoverWindow::showOver(const View& view) { parentView_ = &view; }

void HeadlessPopoverWindow::hide() { parentView_ = nullptr; }

std::vector<uint32_t> HeadlessPopoverWindow::render() {
    return renderWithCairo({static_cast<double>(frame_.width), static_cast<double>(frame_.height)},
                           [&](cairo_t* cr, Size size) {
                               if (delegate_) delegate_->popoverWindowDraw(*this, cr, size);
                           });
}

bool HeadlessPopoverWindow::pressElsewhere() {
    if (!watches_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowMouseDownOutside(*this);
    return true;
}

bool HeadlessPopoverWindow::deactivateParent() {
    if (!parentView_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowParentDeactivated(*this);
    return true;
}

bool HeadlessPopoverWindow::pressEscape() {
    if (!hasFocus()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowCancelled(*this);
    return true;
}

bool HeadlessPopoverWindow::pressEscapeInParent() {
    if (takesFocus_ || !isVisible()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->popoverWindowCancelled(*this);
    return true;
}

}  // namespace platform::ui::headless
