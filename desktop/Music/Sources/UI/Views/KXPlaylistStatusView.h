#pragma once
// The check box of a playlist row and of the details screen's header: the
// playlist's sync state as an image button carrying the click that selects,
// deselects or cancels, with a small spinner beside the box while the
// playlist uploads and a large one in place of the box while it is removed.
//
// | state                          | image                 | click           | spinner        |
// | no item                        | button hidden         | none            | none           |
// | 0 none, or any value above 8   | "CheckboxInactive"    | none            | none           |
// | 1 not selected                 | "CheckboxInactive"    | the item's      | none           |
// | 2 uploading                    | "CheckboxWaiting"     | the item's      | small, beside  |
// | 3 deleting                     | button hidden         | none            | large, in place|
// | 4, 5 waiting (upload, removal) | "CheckboxWaiting"     | the item's      | none           |
// | 6, 7, 8 synced, modified, inc. | "CheckboxTransferred" | the item's      | none           |
//
// Guarantees:
// - Main thread only; made by the installed UI back end. A new view shows
//   no item: the button hidden.
// - A screen reader hears the button as a check box named by the playlist,
//   checked in states 2, 4, 6, 7 and 8.
// - The small spinner starts once however often state 2 is set up again;
//   the large one starts when state 3 begins and stops otherwise.
// - rectForButton() is the button's frame in the view, the zero rectangle
//   while the button is hidden (the first-run hint is anchored to it).
// - The button holds its action's target weakly; the view keeps the last
//   action it applied (imageButtonAction()). Freeing the view clears the
//   button's target and action first.

#include <memory>
#include <optional>

#include "desktop/Utils/KXAction.h"
#include "desktop/Utils/KXButtonAction.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/base/MainThreadChecker.h"

class KXPlaylistItem;

class KXPlaylistStatusView : public KXView {
public:
    static constexpr int kWidth = 56, kHeight = 30, kBoxSide = 22, kSmallSpinnerSide = 16, kLargeSpinnerSide = 22;

    static std::shared_ptr<KXPlaylistStatusView> create();
    ~KXPlaylistStatusView() override;

    // The item's sync state and the base action of its click (null: no item).
    void setupWithItem(const std::shared_ptr<KXPlaylistItem>& item);
    const std::shared_ptr<KXPlaylistItem>& item() const { return item_; }

    // STATE none: no item. ACTION: what a click does in that state (null: nothing).
    void setupWithSyncState(std::optional<unsigned> state, std::shared_ptr<KXAction> action);

    void setEnabled(bool enabled) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistStatusView");
        imageButton_->setEnabled(enabled);
    }
    bool isEnabled() const { return imageButton_->isEnabled(); }
    platform::ui::Rect rectForButton() const;

    const std::shared_ptr<KXButton>& imageButton() const { return imageButton_; }
    const std::shared_ptr<platform::ui::ProgressIndicator>& smallProgressIndicator() const { return small_; }
    const std::shared_ptr<platform::ui::ProgressIndicator>& largeProgressIndicator() const { return large_; }
    const std::shared_ptr<KXButtonActionWithImage>& imageButtonAction() const { return imageButtonAction_; }
    bool isShowingSmallSpinner() const { return showingSmall_; }
    bool isShowingLargeSpinner() const { return showingLarge_; }
    // The small spinner's distance from the box: 5 while shown, minus its width while hidden.
    int smallProgressIndicatorRightConstant() const { return smallRightConstant_; }
    // How often each spinner was started since the view was made.
    int smallSpinnerStarts() const { return smallStarts_; }
    int largeSpinnerStarts() const { return largeStarts_; }

protected:
    KXPlaylistStatusView();

private:
    void showSmallSpinner(bool show);
    void showLargeSpinner(bool show);
    void layoutSmallSpinner();

    std::shared_ptr<KXPlaylistItem> item_;
    std::shared_ptr<KXButton> imageButton_;
    std::shared_ptr<platform::ui::ProgressIndicator> small_, large_;
    std::shared_ptr<KXButtonActionWithImage> imageButtonAction_;
    bool showingSmall_ = false, showingLarge_ = false;
    int smallRightConstant_ = -kSmallSpinnerSide;
    int smallStarts_ = 0, largeStarts_ = 0;
};
