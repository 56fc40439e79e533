#pragma once
// A pop-over window as a GtkWindow of type popup (no decorations, placed where
// it is told) holding a GtkFixed for its content view. The owner's cairo
// drawing is rendered into an image first (its outermost pixels darkened into
// an edge when the window has a shadow: a shaped window has no shadow without
// a compositor); the image's opaque pixels become the window's shape (so it
// needs no compositor), set before the window is mapped, and the image is
// painted on it. Mouse-downs elsewhere in the program are seen through an
// emission hook on "button-press-event"; the parent window's "is-active" tells
// of its deactivation. A window that takes the focus is given the X input
// focus as it shows (a window manager leaves a popup's focus to the program)
// and gives it back to the parent window as it hides. Gives the guarantees of
// PopoverWindow (see
// platform/ui/PopoverWindow.h).

#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/PopoverWindow.h"

typedef union _GdkEvent GdkEvent;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GSignalInvocationHint GSignalInvocationHint;
typedef struct _GValue GValue;

namespace platform::ui::gtk {

class GtkPopoverWindow : public PopoverWindow, public std::enable_shared_from_this<GtkPopoverWindow> {
public:
    GtkPopoverWindow();
    ~GtkPopoverWindow() override;

    void setDelegate(PopoverWindowDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
        delegate_ = delegate;
    }
    void setContentView(std::shared_ptr<View> view, const Rect& frame) override;
    void setFrame(const Rect& frame) override;
    Rect frame() const override { return frame_; }
    void setIgnoresMouseEvents(bool ignores) override;
    void setHasShadow(bool shadow) override;
    void setTakesFocus(bool takes) override;
    void setTitle(const std::string& title) override;
    void setWatchesMouseDowns(bool watches) override;
    void showOver(const View& view) override;
    void hide() override;
    bool isVisible() const override;
    void setNeedsDisplay() override;

    // For tests that act on the real window.
    GtkWidget* nativeWindow() const { return window_; }

private:
    void watchParent(GtkWidget* parent);
    void reshape();
    // WIDGET and everything it holds, realized.
    static void realizeTree(GtkWidget* widget);
    // The owner's drawing at the window's size, with its edge when shadowed.
    void render();
    void takeFocus();
    void giveFocusBack();
    static int onKey(GtkWidget*, GdkEvent* event, void* self);
    static int onParentKey(GtkWidget*, GdkEvent* event, void* self);
    static bool isPlainEscape(GdkEvent* event);
    static void refuseFocus(GtkWidget* widget);
    void reportCancelLater();
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);
    static int onDrawOver(GtkWidget*, cairo_t* cr, void* self);
    static void onParentActive(GtkWidget* parent, void* spec, void* self);
    static int onMouseDown(GSignalInvocationHint*, unsigned count, const GValue* values, void* self);

    GtkWidget* window_;
    GtkWidget* fixed_;
    GtkWidget* parent_ = nullptr;
    PopoverWindowDelegate* delegate_ = nullptr;
    std::shared_ptr<View> content_;
    Rect frame_{0, 0, 1, 1};   // in the design's lengths
    Rect pixels_{0, 0, 1, 1};  // the same on the screen
    unsigned long hook_ = 0;
    cairo_surface_t* picture_ = nullptr;
    cairo_surface_t* edge_ = nullptr;  // only while shadowed
    bool ignoresMouse_ = false, shadow_ = false, takesFocus_ = false;
};

}  // namespace platform::ui::gtk
