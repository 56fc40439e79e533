#pragma once
// The sheets of one window, for back ends: one shows at a time, the others
// wait in the order asked, and every completion runs exactly once. Main
// thread only.
//
// A queue destroyed with sheets still in it (its window dropped by its last
// owner without close()) answers each of them dismissed, in order, on a later
// pass of the main loop, never inside the destructor. A queue is not copied,
// so no completion can run twice.

#include <deque>

#include "platform/ui/Window.h"

namespace platform::ui {

class SheetQueue {
public:
    SheetQueue() = default;
    SheetQueue(const SheetQueue&) = delete;
    SheetQueue& operator=(const SheetQueue&) = delete;
    ~SheetQueue() { dismissAllLater(); }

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
    // Empties the queue at once and answers every sheet, the showing one
    // first, dismissed on a later pass of the main loop (the window is going
    // away and can no longer show or end them).
    void dismissAllLater();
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
