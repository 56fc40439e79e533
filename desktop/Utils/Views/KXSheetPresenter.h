#pragma once
// Shows a window as a sheet of another and calls a completion with the code
// the sheet ended with. The presenter keeps itself alive until its sheet has
// ended, so a caller may drop it right after showForWindow().
//
// The sheet window ends itself with endThisSheet() or
// endThisSheetWithReturnCode() (what AppKit's window category gave it): the
// code reaches the presenter's completion on a later pass of the main loop.
//
// Guarantees: main thread only; the completion runs at most once, never
// inside showForWindow(); a presenter shows its sheet once.

#include <functional>
#include <memory>

#include "platform/ui/Window.h"
#include "platform/ui/WindowSheet.h"

class KXSheetPresenter : public std::enable_shared_from_this<KXSheetPresenter> {
public:
    using Completion = std::function<void(long returnCode)>;

    // The codes of a sheet ended without a code of its own, and of one whose
    // window went away under it.
    static constexpr long kModalResponseStop = -1000;
    static constexpr long kModalResponseAbort = platform::ui::kSheetAbortedReturnCode;

    static std::shared_ptr<KXSheetPresenter> presenterWithSheet(std::shared_ptr<platform::ui::Window> sheet,
                                                                Completion completion);

    // False, and the completion is never called, without a window or a sheet
    // (or when the platform refuses: a closed window, the sheet itself).
    bool showForWindow(platform::ui::Window* window);
    // Calls the completion with CODE when one is set; the sheet stays where it is.
    void closeSheetWithReturnCode(long code);

    const std::shared_ptr<platform::ui::Window>& sheet() const { return sheet_; }

    // Called on the sheet window itself: nothing unless it shows as a sheet;
    // otherwise it is taken off the screen and its presenter's completion
    // gets kModalResponseStop, or CODE.
    static void endThisSheet(platform::ui::Window& window);
    static void endThisSheetWithReturnCode(platform::ui::Window& window, long code);
    static bool isSheet(const platform::ui::Window& window);

private:
    KXSheetPresenter(std::shared_ptr<platform::ui::Window> sheet, Completion completion)
        : sheet_(std::move(sheet)), completion_(std::move(completion)) {}

    std::shared_ptr<platform::ui::Window> sheet_;
    Completion completion_;
    bool shown_ = false;
};
