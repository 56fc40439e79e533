/*
 * Registers itself as the click delegate of its platform colour view and hides itself when a click
 * arrives; once hidden it leaves clicks unused.
 */
#include "desktop/Utils/Views/KXOverlayView.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXOverlayView> KXOverlayView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXOverlayView");
    return std::shared_ptr<KXOverlayView>(new KXOverlayView());
}

KXOverlayView::KXOverlayView() {
    colorView()->setCapturesClicks(true);
    colorView()->setDelegate(this);
}

// The platform view can be held elsewhere and outlive the overlay, so the pointer given in the
// constructor is taken back.
KXOverlayView::~KXOverlayView() { colorView()->setDelegate(nullptr); }

KXBaseView* KXOverlayView::hitTest(double x, double y) {
    VELMORA_ASSERT_MAIN_THREAD("KXOverlayView");
    const auto f = frame();
    // The left and top edges belong to the frame, the right and bottom ones do not: with x 10 and
    // width 5, 10 is inside and 15 is not.
    const bool inside = x >= f.x && y >= f.y && x < f.x + f.width && y < f.y + f.height;
    return inside ? this : nullptr;
}

bool KXOverlayView::mouseDown() {
    VELMORA_ASSERT_MAIN_THREAD("KXOverlayView");
    if (isHidden()) return false;  // the base passes it on
    setHidden(true);
    return true;
}
