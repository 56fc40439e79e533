/*
 * Builds the overlay and turns on click capture in its colour view at construction, so every
 * instance from create() has it.
 */
#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXBlockingOverlayView> KXBlockingOverlayView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockingOverlayView");
    return std::shared_ptr<KXBlockingOverlayView>(new KXBlockingOverlayView());
}

KXBlockingOverlayView::KXBlockingOverlayView() { colorView()->setCapturesClicks(true); }
