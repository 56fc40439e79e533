#pragma once
// A view its owner draws with cairo, and that reports the mouse entering,
// moving over and leaving it, and presses of its first button on it.
//
// Guarantees:
// - Main thread only. The delegate is never retained; its calls arrive on the
//   main loop from the toolkit's event handling (drawing after
//   setNeedsDisplay() or when the view is exposed), never inside a call made
//   on the view.
// - drawingViewDraw() gets a cairo context whose origin is the view's top
//   left, in points, clipped to the view; SIZE is the view's size. The view
//   is cleared to transparent before.
// - Mouse calls come only while tracksMouse() is on: one entered, any number
//   of moved, one exited, with points in the view's coordinates; a press of
//   the first button on the view comes as one drawingViewMouseDown() (a
//   double click's second press too), also without a move before it.
// - The view may be dropped inside a mouse call (not inside drawing).

#include <memory>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

typedef struct _cairo cairo_t;

namespace platform::ui {

class DrawingView;

class DrawingViewDelegate {
public:
    virtual ~DrawingViewDelegate() = default;
    virtual void drawingViewDraw(DrawingView&, cairo_t* /*cr*/, Size /*size*/) {}
    virtual void drawingViewMouseEntered(DrawingView&, Point) {}
    virtual void drawingViewMouseMoved(DrawingView&, Point) {}
    virtual void drawingViewMouseExited(DrawingView&) {}
    virtual void drawingViewMouseDown(DrawingView&, Point) {}
};

class DrawingView : public View {
public:
    virtual void setDelegate(DrawingViewDelegate* delegate) = 0;
    // Asks for drawingViewDraw() on a later pass.
    virtual void setNeedsDisplay() = 0;
    virtual void setTracksMouse(bool tracks) = 0;
    virtual bool tracksMouse() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
