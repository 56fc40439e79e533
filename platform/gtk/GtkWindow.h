#pragma once
// A window as a GtkWindow; its sheets are modal message dialogs attached to
// it (see GtkAlert.h), one at a time. The class is GtkUiWindow, as GtkWindow
// is GTK's own type.
//
// Gives every guarantee of Window (see platform/ui/Window.h). In particular:
// - Main thread only; GTK signals reach it on the GLib main context that
//   EventLoop::main() drives.
// - It stays alive through its own delegate calls and sheet completions even
//   when they drop its last owner (it holds itself for the length of the call).
// - The close box and Ctrl+W (before any widget inside the window sees the
//   key) ask performClose() and never destroy the window behind the delegate's back; windowWillClose() runs once, before the GtkWindow is
//   destroyed. The object keeps a reference to the GtkWindow until it goes.
// - Dropped without close(), it destroys a showing sheet's dialog with its
//   handler disconnected, and its sheets are answered dismissed on a later
//   pass of the main loop.
// - Its content is a view made by the GTK back end (a GtkView); content from
//   another back end is held but not shown.
// - The frame's size is its content's: a menu bar the window shows (in a
//   desktop application) is added to the height asked for, also when it
//   appears only once the window is laid out.
// - The keyboard never goes nowhere: when the focused control goes away
//   (hidden, taken out of the window, made insensitive; not when the focus
//   is only taken from it) and nothing else took the focus by the next pass
//   of the main loop, the first control that takes keys (in Tab order) in
//   the nearest holder of the lost control that still shows gets it (in the
//   window's whole content when none does). When the lost control shows and
//   takes keys again while the focus still rests where the window put it
//   (and the person pressed no key or button since), the focus goes back to
//   it.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/SheetQueue.h"
#include "platform/ui/Window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkDialog GtkDialog;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GObject GObject;

namespace platform::ui::gtk {

class GtkUiWindow : public Window, public std::enable_shared_from_this<GtkUiWindow> {
public:
    explicit GtkUiWindow(const WindowOptions& options);
    ~GtkUiWindow() override;

    void setDelegate(WindowDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
        delegate_ = delegate;
    }
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void setContentView(std::shared_ptr<View> content) override;
    std::shared_ptr<View> contentView() const override { return content_; }
    void makeKeyAndOrderFront() override;
    bool isVisible() const override;
    void performClose() override;
    void close() override;
    bool isClosed() const override { return closed_; }
    void beginSheet(const Alert& alert, SheetCompletion completion) override;
    bool hasSheet() const override { return !sheets_.empty(); }

    // For tests that act on the real widgets.
    GtkWindow* nativeWindow() const { return window_; }
    // The dialog of the showing sheet, or null.
    GtkDialog* nativeSheet() const { return dialog_; }

private:
    void showNextSheet();
    void sheetResponded(int response);
    static int onDeleteEvent(GtkWidget*, void*, void* self);
    static int onCloseKey(GtkAccelGroup*, GObject*, unsigned key, int modifiers, void* self);
    static void onSizeAllocate(GtkWidget*, void* allocation, void* self);
    static void onDialogResponse(GtkDialog*, int response, void* self);
    static void onSetFocus(GtkWindow*, GtkWidget* next, void* self);
    void focusLost(GtkWidget* lost);
    void handFocusOn();
    void forgetLostFocus();
    // WIDGET shows in this window and takes keys.
    bool takesKeysIn(GtkWidget* widget) const;
    static void onLostControlBack(GtkWidget*, void* self);

    GtkWindow* window_;
    WindowDelegate* delegate_ = nullptr;
    std::shared_ptr<View> content_;
    bool closed_ = false;
    SheetQueue sheets_;
    GtkDialog* dialog_ = nullptr;
    GtkAccelGroup* keys_ = nullptr;  // Ctrl+W
    int chromeHeight_ = 0;           // the window's own bars above the content, as last laid out
    int wantedContentHeight_ = 0;    // the content height setFrame() asked for
    // The control that lost the focus and its holders, nearest first (each
    // referenced), while the focus waits to be handed on or to come back.
    std::vector<GtkWidget*> lostFocus_;
    GtkWidget* standIn_ = nullptr;  // where the window put the focus in its place
    bool handOnPosted_ = false;     // handFocusOn() waits on the main loop
    bool placing_ = false;          // handFocusOn() moves the focus
};

}  // namespace platform::ui::gtk
