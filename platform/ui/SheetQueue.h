#pragma once
// The sheets of one window, for back ends: one shows at a time, the others
// wait in the order asked, and every completion runs exactly once.

#include <deque>

#include "platform/ui/Window.h"

namespace platform::ui {

class SheetQueue {
public:
    // Queues ALERT; true when it is the one to show now.
    bool push(const Alert& alert, Window::SheetCompletion completion);
    // The showing sheet's alert, or null.
    const Alert* front() const { return sheets_.empty() ? nullptr : &sheets_.front().alert; }
    bool empty() const { return sheets_.empty(); }
    // Ends the showing sheet with RESPONSE (a button's code; anything else is
    // a dismissal); false when none shows.
    bool finish(int response);
    // Ends every sheet as dismissed, in order (the window is closing).
    void dismissAll();
    // A window that is already closed shows nothing: COMPLETION gets the
    // dismissal on a later pass of the main loop.
    static void answerDismissedLater(const Alert& alert, Window::SheetCompletion completion);

private:
    struct Sheet {
        Alert alert;
        Window::SheetCompletion completion;
    };
    std::deque<Sheet> sheets_;
};

}  // namespace platform::ui
