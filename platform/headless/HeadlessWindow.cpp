/*
 * Keeps a window's life and its sheets as plain state. performClose() asks the delegate first,
 * while close() does not ask; sheets wait in a SheetQueue until a button press finishes the front
 * one.
 */
#include "platform/headless/HeadlessWindow.h"

namespace platform::ui::headless {

HeadlessWindow::HeadlessWindow(const WindowOptions& options)
    : options_(options), title_(options.title), frame_(options.frame) {}

void HeadlessWindow::makeKeyAndOrderFront() {
    if (closed_) return;
    visible_ = true;
    ++orderFrontCount_;
}

void HeadlessWindow::performClose() {
    if (closed_) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

void HeadlessWindow::close() {
    if (closed_) return;
    // Null, rather than an exception, when no shared_ptr owns the window.
    const auto keep = weak_from_this().lock();  // the delegate may drop the window's owner
    // Set before any outside code runs, so a close() made from the delegate returns at once and
    // windowWillClose() is not repeated.
    closed_ = true;
    visible_ = false;
    sheets_.dismissAll();
    if (delegate_) delegate_->windowWillClose(*this);
    // Released last, so the delegate can still reach the content in windowWillClose().
    content_.reset();
}

void HeadlessWindow::beginSheet(const Alert& alert, SheetCompletion completion) {
    if (closed_)
        SheetQueue::answerDismissedLater(alert, std::move(completion));
    else
        sheets_.push(alert, std::move(completion));
}

bool HeadlessWindow::pressSheetButton(size_t index) {
    if (sheets_.empty() || index >= sheets_.front()->effectiveButtons().size()) return false;
    const auto keep = weak_from_this().lock();  // the completion may drop the window's owner
    return sheets_.finish(kAlertFirstButtonReturn + static_cast<int>(index));
}

bool HeadlessWindow::pressSheetButton(const std::string& title) {
    if (sheets_.empty()) return false;
    const auto buttons = sheets_.front()->effectiveButtons();
    // Of buttons with equal titles, the first is pressed.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == title) return pressSheetButton(i);
    return false;
}

}  // namespace platform::ui::headless
