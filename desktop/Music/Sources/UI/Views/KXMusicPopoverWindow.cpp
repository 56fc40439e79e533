/*
 * Joins the pop-over's stored settings, content size and anchor to a platform window. The setters
 * only record values; displayPopover() computes the layout from them and applies it, and the draw
 * callback paints from that same layout. User events arrive through the delegate calls and go on
 * to the callbacks.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverWindow.h"

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

KXMusicPopoverWindow::KXMusicPopoverWindow() : window_(platform::ui::Backend::current().createPopoverWindow()) {
    window_->setDelegate(this);
}

KXMusicPopoverWindow::~KXMusicPopoverWindow() {
    // The delegate goes first, so nothing that hiding reports can reach an object being destroyed.
    window_->setDelegate(nullptr);
    window_->hide();
}

void KXMusicPopoverWindow::setContentView(std::shared_ptr<KXBaseView> view) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
    content_ = std::move(view);
    // Uses the last computed content frame, which is empty before the first displayPopover(); that
    // call sets the view again with the new frame.
    window_->setContentView(content_ ? content_->platformView() : nullptr, layout_.content);
}

void KXMusicPopoverWindow::displayPopover() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
    auto& backend = platform::ui::Backend::current();
    window_->setIgnoresMouseEvents(settings_.behaviour == KXMusicPopoverBehaviourTransient);
    window_->setHasShadow(settings_.hasShadow);
    window_->setTakesFocus(settings_.behaviour == KXMusicPopoverBehaviourSemitransient);
    const auto monitors = backend.monitorFrames();
    // The first monitor stands in when none holds the anchor; without monitors the window is not
    // moved sideways at all.
    layout_ = layoutMusicPopover(settings_, contentSize_, anchor_, arrowSize(), monitors,
                                 monitors.empty() ? std::nullopt : std::optional(monitors.front()));
    window_->setFrame(layout_.window);
    window_->setContentView(content_ ? content_->platformView() : nullptr, layout_.content);
    window_->setNeedsDisplay();
}

void KXMusicPopoverWindow::showOver(const KXBaseView& view) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
    window_->showOver(*view.platformView());
}

void KXMusicPopoverWindow::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
    window_->hide();
}

bool KXMusicPopoverWindow::isVisible() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
    return window_->isVisible();
}

void KXMusicPopoverWindow::popoverWindowDraw(platform::ui::PopoverWindow&, cairo_t* cr, platform::ui::Size) {
    // Settings are read at drawing time but the layout is not recomputed, so changed settings need
    // displayPopover() to match it.
    drawMusicPopoverBackground(cr, layout_, settings_, arrowSize());
}

void KXMusicPopoverWindow::popoverWindowMouseDownOutside(platform::ui::PopoverWindow&) {
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onMouseDownOutside) onMouseDownOutside();
}

void KXMusicPopoverWindow::popoverWindowParentDeactivated(platform::ui::PopoverWindow&) {
    if (onParentDeactivated) onParentDeactivated();
}

void KXMusicPopoverWindow::popoverWindowCancelled(platform::ui::PopoverWindow&) {
    if (onCancel) onCancel();
}
