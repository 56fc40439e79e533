#pragma once
// A window shown as a sheet of another: modal to its parent, over it, until
// end() takes it off the screen. (Alerts shown as sheets go through
// Window::beginSheet instead.)
//
// Guarantees:
// - Main thread only.
// - begin() answers false, and never calls the completion, when the parent
//   or the sheet is closed, the two are one window, or this sheet has begun
//   before. Otherwise the sheet shows and the completion runs exactly once,
//   on a later pass of the main loop, with the code end() was given; when
//   the parent or the sheet window goes before that, with kSheetAbortedReturnCode.
// - Escape in the sheet window (when nothing inside it takes the key) ends
//   the sheet as a cancel does: the completion gets kSheetCancelledReturnCode.
// - end() hides the sheet window (it stays open; its owner closes it) and
//   does nothing when the sheet is not showing.
// - A begun sheet keeps itself alive until its completion has run, so its
//   maker may drop it; it holds the sheet window, never the parent.

#include <functional>
#include <memory>

#include "platform/ui/Window.h"

namespace platform::ui {

constexpr int kSheetAbortedReturnCode = -1001;
constexpr int kSheetCancelledReturnCode = -1002;

class WindowSheet {
public:
    using Completion = std::function<void(int returnCode)>;

    virtual ~WindowSheet() = default;

    virtual bool begin(Completion completion) = 0;
    virtual void end(int returnCode) = 0;
    // Between begin() and end() (or the loss of either window).
    virtual bool isShowing() const = 0;
    virtual std::shared_ptr<Window> sheetWindow() const = 0;
};

}  // namespace platform::ui
