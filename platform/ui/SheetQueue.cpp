/*
 * Keeps a window's sheets in a deque whose front is the showing one; finish() answers at once, the
 * later variants through the main loop.
 */
#include "platform/ui/SheetQueue.h"

#include "platform/base/EventLoop.h"

namespace platform::ui {

bool SheetQueue::push(const Alert& alert, Window::SheetCompletion completion) {
    sheets_.push_back(Sheet{alert, std::move(completion)});
    return sheets_.size() == 1;
}

bool SheetQueue::finish(int response) {
    if (sheets_.empty()) return false;
    // Taken off the queue before its completion runs, so that completion may push() or finish()
    // without meeting this sheet again.
    Sheet sheet = std::move(sheets_.front());
    sheets_.pop_front();
    if (sheet.completion) sheet.completion(sheet.alert.returnCodeFor(response));
    return true;
}

void SheetQueue::dismissAll() {
    // Also ends sheets that completions push meanwhile.
    while (finish(-1)) {
    }
}

void SheetQueue::dismissAllLater() {
    std::deque<Sheet> pending;
    pending.swap(sheets_);
    for (auto& sheet : pending) answerDismissedLater(sheet.alert, std::move(sheet.completion));
}

void SheetQueue::answerDismissedLater(const Alert& alert, Window::SheetCompletion completion) {
    EventLoop::main().post([completion = std::move(completion), code = alert.dismissReturnCode()] {
        if (completion) completion(code);
    });
}

}  // namespace platform::ui
