#pragma once
// A coloured view laid over a screen that swallows every click in its frame
// while shown: nothing beneath it hears one, and it stays as it is (unlike
// KXOverlayView, which a click hides). Main thread only.

#include <memory>

#include "desktop/Utils/Views/KXColoredView.h"

class KXBlockingOverlayView : public KXColoredView {
public:
    static std::shared_ptr<KXBlockingOverlayView> create();
    // A click: used up while shown, nothing else happens.
    bool mouseDown() { return !isHidden(); }

protected:
    KXBlockingOverlayView();
};
