#pragma once
// A window sheet without a screen: whether it shows is plain state. Gives
// the guarantees of WindowSheet (see platform/ui/WindowSheet.h); the loss of
// the parent is seen when the sheet next acts (end(), or a test's
// parentWentAway()).

#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/WindowSheet.h"

namespace platform::ui::headless {

class HeadlessWindowSheet : public WindowSheet, public std::enable_shared_from_this<HeadlessWindowSheet> {
public:
    HeadlessWindowSheet(std::weak_ptr<Window> parent, std::shared_ptr<Window> sheet);

    bool begin(Completion completion) override;
    void end(int returnCode) override;
    bool isShowing() const override { return showing_; }
    std::shared_ptr<Window> sheetWindow() const override { return sheet_; }

    std::shared_ptr<Window> parentWindow() const { return parent_.lock(); }
    // The user's side: the parent closed under the sheet.
    void parentWentAway();
    // The user's side: Escape in the sheet.
    void pressEscape() {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWindowSheet");
        end(kSheetCancelledReturnCode);
    }

private:
    void finish(int returnCode);

    std::weak_ptr<Window> parent_;
    std::shared_ptr<Window> sheet_;
    Completion completion_;
    std::shared_ptr<HeadlessWindowSheet> self_;  // while begun
    bool begun_ = false;
    bool showing_ = false;
};

}  // namespace platform::ui::headless
