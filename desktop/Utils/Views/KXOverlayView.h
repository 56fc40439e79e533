#pragma once
// A coloured view laid over others: while shown it takes every click in its
// frame (none reaches the views beneath it or its own subviews) and a click
// hides it. Main thread only.

#include <memory>
#include <optional>

#include "desktop/Utils/Views/KXColoredView.h"

class KXOverlayView : public KXColoredView, private platform::ui::ColorViewDelegate {
public:
    static std::shared_ptr<KXOverlayView> create();
    ~KXOverlayView() override;

    bool acceptsFirstResponder() const { return true; }
    // POINT in the superview's coordinates: this view inside its frame, else null.
    KXBaseView* hitTest(double x, double y);
    // A click: hides the overlay while it shows (the click is used up);
    // answers whether it was used.
    bool mouseDown();

protected:
    KXOverlayView();

private:
    void colorViewClicked(platform::ui::ColorView&) override { mouseDown(); }
};
