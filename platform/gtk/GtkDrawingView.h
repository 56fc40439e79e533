#pragma once
// A drawing view as a GtkDrawingArea: its "draw" signal hands the owner the
// cairo context; enter, motion, leave and first-button press events reach
// the owner while it tracks the mouse. Gives the guarantees of DrawingView (see platform/ui/DrawingView.h).

#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/DrawingView.h"

typedef union _GdkEvent GdkEvent;

namespace platform::ui::gtk {

class GtkDrawingView : public DrawingView, public GtkView, public std::enable_shared_from_this<GtkDrawingView> {
public:
    GtkDrawingView();
    ~GtkDrawingView() override;

    void setDelegate(DrawingViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkDrawingView");
        delegate_ = delegate;
    }
    void setNeedsDisplay() override;
    void setTracksMouse(bool tracks) override;
    bool tracksMouse() const override { return tracksMouse_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return area_; }

private:
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);
    static int onCrossing(GtkWidget*, GdkEvent* event, void* self);
    static int onMotion(GtkWidget*, GdkEvent* event, void* self);
    static int onPress(GtkWidget*, GdkEvent* event, void* self);

    GtkWidget* area_;
    DrawingViewDelegate* delegate_ = nullptr;
    bool tracksMouse_ = false, inside_ = false;
};

}  // namespace platform::ui::gtk
