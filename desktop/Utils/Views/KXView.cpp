/*
 * Forwards each drag message to the drag delegate, if it is still alive, and supplies a default
 * where an answer is needed. The delegate is looked up anew for each message, so it may be
 * replaced or go away between two messages of one drag. The view keeps no drag state of its own.
 */
#include "desktop/Utils/Views/KXView.h"

#include "platform/ui/Backend.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXView> KXView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    return std::shared_ptr<KXView>(new KXView());
}

KXView::KXView() : view_(platform::ui::Backend::current().createColorView()) {}

KXDragOperation KXView::draggingEntered(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    // The locked pointer holds the delegate until the call returns, even if the call drops its
    // last other owner. The other drag methods rely on the same pattern.
    const auto d = dragDelegate();
    // Two cases end in no operation: no delegate, and a delegate that answers std::nullopt. An
    // answer of 0 from the delegate gives the same result.
    return d ? d->draggingEntered(info).value_or(kKXDragOperationNone) : kKXDragOperationNone;
}

KXDragOperation KXView::draggingUpdated(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    const auto d = dragDelegate();
    return d ? d->draggingUpdated(info).value_or(kKXDragOperationNone) : kKXDragOperationNone;
}

bool KXView::wantsPeriodicDraggingUpdates() {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    const auto d = dragDelegate();
    return d ? d->wantsPeriodicDraggingUpdates().value_or(false) : false;
}

bool KXView::prepareForDragOperation(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    const auto d = dragDelegate();
    return d ? d->prepareForDragOperation(info).value_or(false) : false;
}

bool KXView::performDragOperation(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    const auto d = dragDelegate();
    return d ? d->performDragOperation(info).value_or(false) : false;
}

void KXView::draggingEnded(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    // There is no answer to fill in here, so without a delegate the message is simply dropped.
    if (const auto d = dragDelegate()) d->draggingEnded(info);
}

void KXView::draggingExited(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    if (const auto d = dragDelegate()) d->draggingExited(info);
}

void KXView::concludeDragOperation(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    if (const auto d = dragDelegate()) d->concludeDragOperation(info);
}

void KXView::updateDraggingItemsForDrag(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXView");
    if (const auto d = dragDelegate()) d->updateDraggingItemsForDrag(info);
}
