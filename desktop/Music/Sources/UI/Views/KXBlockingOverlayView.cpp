#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"

std::shared_ptr<KXBlockingOverlayView> KXBlockingOverlayView::create() {
    return std::shared_ptr<KXBlockingOverlayView>(new KXBlockingOverlayView());
}

KXBlockingOverlayView::KXBlockingOverlayView() { colorView()->setCapturesClicks(true); }
