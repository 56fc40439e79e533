/*
 * Runs a sheet as plain state: begin() holds the object alive through self_, and end() or
 * parentWentAway() leads to finish(), which posts the completion to the event loop rather than
 * calling it.
 */
#include "platform/headless/HeadlessWindowSheet.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

HeadlessWindowSheet::HeadlessWindowSheet(std::weak_ptr<Window> parent, std::shared_ptr<Window> sheet)
    : parent_(std::move(parent)), sheet_(std::move(sheet)) {}

bool HeadlessWindowSheet::begin(Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWindowSheet");
    const auto parent = parent_.lock();
    if (begun_ || !parent || !sheet_ || parent == sheet_ || parent->isClosed() || sheet_->isClosed()) return false;
    // begun_ is not cleared again, so an object shows its sheet once and a second begin() returns
    // false.
    begun_ = showing_ = true;
    completion_ = std::move(completion);
    // Needs an object already owned by a shared_ptr.
    self_ = shared_from_this();
    sheet_->makeKeyAndOrderFront();
    return true;
}

void HeadlessWindowSheet::end(int returnCode) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWindowSheet");
    if (!showing_) return;
    const auto parent = parent_.lock();
    // sheet_ needs no null test, since showing_ is set only after begin() has checked it.
    finish(parent && !parent->isClosed() && !sheet_->isClosed() ? returnCode : kSheetAbortedReturnCode);
}

void HeadlessWindowSheet::parentWentAway() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWindowSheet");
    if (showing_) finish(kSheetAbortedReturnCode);
}

void HeadlessWindowSheet::finish(int returnCode) {
    showing_ = false;
    // The completion and the last hold on this sheet go together, later.
    EventLoop::current().post([self = std::move(self_), completion = std::move(completion_), returnCode] {
        if (completion) completion(returnCode);
    });
}

}  // namespace platform::ui::headless
