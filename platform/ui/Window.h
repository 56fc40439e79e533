#pragma once
// A top-level window. All calls belong to the main thread.
//
// Guarantees:
// - The delegate is never retained; the owner clears it (setDelegate(nullptr))
//   before the delegate goes away.
// - When the user asks to close (the close box, or Ctrl+W in the window),
//   windowShouldClose() decides; close() from code does not ask. Either way windowWillClose() is called
//   exactly once, before the window is gone from the screen; afterwards the
//   object stays valid but shows nothing (isClosed() answers true).
// - beginSheet() shows ALERT modal to this window; COMPLETION runs once, on
//   the main loop, with the return code of the chosen button (see Alert.h),
//   never inside beginSheet(). Sheets asked for while one shows wait their turn.
//   Closing the window ends a showing sheet with Alert::dismissReturnCode().
//   A window that loses its last owner without close() answers every sheet it
//   still has (shown or waiting) the same way, on a later pass of the main
//   loop, once each.
// - A window made by a back end may lose its last owner inside its own
//   delegate calls and sheet completions; it stays alive until that call of
//   the window has returned.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

class Window;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
};

struct WindowOptions {
    Rect frame{0, 0, 650, 450};
    std::string title;
    bool closable = true;
    bool resizable = true;
};

class Window {
public:
    using SheetCompletion = std::function<void(int returnCode)>;

    virtual ~Window() = default;

    virtual void setDelegate(WindowDelegate* delegate) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // A window's frame: its position on the screen and the size of its
    // content (what setContentView() shows), without the window's own bars.
    // The size is in the design's lengths: where the desktop shows text
    // larger, the window is as many times larger (within the monitor; its
    // content scrolls beyond that), as every view inside it is.
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    // The window holds CONTENT (shared) until another content replaces it or the window closes.
    virtual void setContentView(std::shared_ptr<View> content) = 0;
    virtual std::shared_ptr<View> contentView() const = 0;

    // Shows the window and brings it to the front.
    virtual void makeKeyAndOrderFront() = 0;
    virtual bool isVisible() const = 0;
    // The user's close box: asks the delegate, then closes.
    virtual void performClose() = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

    virtual void beginSheet(const Alert& alert, SheetCompletion completion) = 0;
    virtual bool hasSheet() const = 0;
};

}  // namespace platform::ui
