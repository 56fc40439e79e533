#pragma once
// A borderless pop-up window above another window of the program, shaped by
// what its owner draws with cairo (the pixels the owner leaves transparent
// are not part of the window), holding one content view at a frame. It takes
// the keyboard focus only when asked to. For pop-overs whose geometry the
// program decides.
//
// Guarantees:
// - Main thread only. The delegate is never retained; its calls arrive on the
//   main loop from the toolkit's event handling, never inside a call made on
//   the window.
// - popoverWindowDraw() gets a cairo context of the window's size, origin at
//   its top left, cleared to transparent.
// - While watchesMouseDowns() is on, every left or right mouse-down in another
//   window of the program is reported once (after the program's own handling
//   of it has begun; the press still goes where it was going). A press within
//   this window's frame is not reported, also one that goes through it. With ignoresMouseEvents on, presses go through it
//   to what lies beneath.
// - popoverWindowParentDeactivated() follows the window it was shown over
//   ceasing to be the active one.
// - With takesFocus on, the shown window holds the keyboard focus: its first
//   control that takes keys has it as it shows, Tab moves among its
//   controls, and Escape reports popoverWindowCancelled(). Hidden (or
//   dropped) while it holds the focus, it hands the focus back to the window
//   it was shown over. Off (the default), the focus stays where it was,
//   no control in it takes the focus (nor says to a screen reader that it
//   could), and Escape in the window it is shown over, when nothing there
//   takes the key, reports popoverWindowCancelled().
// - With a shadow, the window's shape is ringed with a darker edge drawn
//   over the owner's outermost pixels, so it stands out from a background of
//   its own colour.
// - The window may be dropped inside its delegate calls (not inside drawing).
// - A screen reader meets the window by its title (setTitle()).

#include <memory>
#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

typedef struct _cairo cairo_t;

namespace platform::ui {

class PopoverWindow;

class PopoverWindowDelegate {
public:
    virtual ~PopoverWindowDelegate() = default;
    virtual void popoverWindowDraw(PopoverWindow&, cairo_t* /*cr*/, Size /*size*/) {}
    virtual void popoverWindowMouseDownOutside(PopoverWindow&) {}
    virtual void popoverWindowParentDeactivated(PopoverWindow&) {}
    virtual void popoverWindowCancelled(PopoverWindow&) {}
};

class PopoverWindow {
public:
    virtual ~PopoverWindow() = default;
    virtual void setDelegate(PopoverWindowDelegate* delegate) = 0;
    // VIEW (made by the same back end; null for none) at FRAME in the window.
    virtual void setContentView(std::shared_ptr<View> view, const Rect& frame) = 0;
    // The window's place on the screen (screen coordinates, origin at the top left).
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual void setTakesFocus(bool takes) = 0;
    // What a screen reader calls the window; never shown.
    virtual void setTitle(const std::string& title) = 0;
    virtual void setWatchesMouseDowns(bool watches) = 0;
    // Shows the window above the window that holds VIEW (a shown view of the
    // same back end); shown already, it is brought to the front.
    virtual void showOver(const View& view) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Asks for popoverWindowDraw() on a later pass.
    virtual void setNeedsDisplay() = 0;
};

}  // namespace platform::ui
