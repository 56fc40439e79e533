/*
 * Turns a playlist's sync state into the look and click of one check box. setupWithItem() reads
 * the state from the item, wraps its click in a block and hands both to setupWithSyncState(), the
 * one place that sets the spinners, image, action and accessibility together. The image button and
 * large spinner share one square, so one is hidden while the other shows. Calling
 * setupWithSyncState() directly leaves the stored item as it was.
 */
#include "desktop/Music/Sources/UI/Views/KXPlaylistStatusView.h"

#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Utils/KXBlockAction.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

// The box lies 4 from the right edge: 56 - 22 - 4 = 30, and (30 - 22) / 2 = 4 from the top.
constexpr int kBoxX = KXPlaylistStatusView::kWidth - KXPlaylistStatusView::kBoxSide - 4;
constexpr int kBoxY = (KXPlaylistStatusView::kHeight - KXPlaylistStatusView::kBoxSide) / 2;

// The image a state shows; none where the button hides.
std::optional<std::string> imageForState(std::optional<unsigned> state) {
    if (!state || *state == KXPlaylistSyncStateDeleting) return std::nullopt;
    switch (*state) {
        case KXPlaylistSyncStateUploading:
        case KXPlaylistSyncStateWaitingForUpload:
        case KXPlaylistSyncStateWaitingForRemoval: return std::string("CheckboxWaiting");
        case KXPlaylistSyncStateSynced:
        case KXPlaylistSyncStateModified:
        case KXPlaylistSyncStateIncomplete: return std::string("CheckboxTransferred");
        // Covers not selected, none and values this switch doesn't know, so an unexpected state
        // still shows an empty box.
        default: return std::string("CheckboxInactive");
    }
}

}  // namespace

std::shared_ptr<KXPlaylistStatusView> KXPlaylistStatusView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistStatusView");
    auto view = std::shared_ptr<KXPlaylistStatusView>(new KXPlaylistStatusView());
    view->setFrame({0, 0, kWidth, kHeight});
    view->setupWithSyncState(std::nullopt, nullptr);
    return view;
}

KXPlaylistStatusView::KXPlaylistStatusView()
    : imageButton_(makeMusicImageButton()),
      small_(platform::ui::Backend::current().createProgressIndicator()),
      large_(platform::ui::Backend::current().createProgressIndicator()) {
    imageButton_->setFrame({kBoxX, kBoxY, kBoxSide, kBoxSide});
    addSubview(imageButton_);
    for (const auto& spinner : {small_, large_}) {
        spinner->setStyle(platform::ui::ProgressStyle::Spinner);
        spinner->setHidden(true);
    }
    // This is the same 22 x 22 square at (30, 4) as the button, so the spinner takes the box's
    // place exactly.
    colorView()->addSubview(large_, {kBoxX, (kHeight - kLargeSpinnerSide) / 2, kLargeSpinnerSide, kLargeSpinnerSide});
    layoutSmallSpinner();
}

// The button is shared through imageButton() and can outlive this view, which owns the action
// behind it.
KXPlaylistStatusView::~KXPlaylistStatusView() { imageButton_->resetAction(); }

void KXPlaylistStatusView::setupWithItem(const std::shared_ptr<KXPlaylistItem>& item) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistStatusView");
    // Stored before the setup below, which reads the playlist's name from item_ for the screen
    // reader.
    item_ = item;
    if (!item) return setupWithSyncState(std::nullopt, nullptr);
    const auto state = item->determineSyncState();
    // A click acts on the state the playlist is in when the click comes, not
    // on the one this row was last shown with: a second click made before
    // the row is shown again unticks what the first one ticked.
    std::shared_ptr<KXAction> action;
    // The action made here only tells whether this state has a click at all; it is dropped, and
    // the block makes a new one when clicked. The block holds the item, not this view.
    if (item->makeActionForSyncState(state))
        action = KXBlockAction::blockActionWithBlock([item] {
            // The state may have moved on to one without an action; the click then does nothing.
            if (const auto now = item->makeActionForSyncState(item->determineSyncState())) now->performAction(nullptr);
        });
    setupWithSyncState(state, std::move(action));
}

void KXPlaylistStatusView::setupWithSyncState(std::optional<unsigned> state, std::shared_ptr<KXAction> action) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistStatusView");
    // The spinners are set first because showingLarge_ decides below whether the button hides. An
    // empty state equals neither value, so having no item turns both off.
    showSmallSpinner(state == KXPlaylistSyncStateUploading);
    showLargeSpinner(state == KXPlaylistSyncStateDeleting);
    const auto image = imageForState(state);
    std::shared_ptr<KXButtonActionWithImage> configuration;
    if (image) {
        // The range relies on the numeric order of the states, 1 to 8. Deleting lies inside it but
        // has no image and never gets here. Outside the range the action is dropped and the box is
        // shown without a click.
        const bool clickable =
            state && *state >= KXPlaylistSyncStateNotSelected && *state <= KXPlaylistSyncStateIncomplete;
        configuration =
            KXButtonActionWithImage::actionWithBaseAction(clickable ? std::move(action) : nullptr, musicImage(*image));
    }
    imageButton_->setupWithButtonAction(configuration.get());
    imageButton_->setHidden(!configuration || showingLarge_);
    // The button holds its target only weakly, so this member keeps the action alive. It is
    // replaced after the button has been given the new one, so the old action lasts until then.
    imageButtonAction_ = std::move(configuration);
    // Ticked: waiting for or in its upload, or on the watch.
    const bool ticked =
        state && (*state == KXPlaylistSyncStateUploading || *state == KXPlaylistSyncStateWaitingForUpload ||
                  (*state >= KXPlaylistSyncStateSynced && *state <= KXPlaylistSyncStateIncomplete));
    // The name comes from the item of the last setupWithItem(), or is empty without an item or
    // playlist.
    auto spoken =
        spokenAs(platform::ui::AccessibleRole::CheckBox, item_ && item_->playlist() ? item_->playlist()->name() : "");
    spoken.tooltip = platform::localized("Transfer to the watch");
    // Waiting for removal shows the same image as waiting for upload but is spoken as unticked.
    spoken.checked = ticked;
    imageButton_->setAccessibility(std::move(spoken));
}

platform::ui::Rect KXPlaylistStatusView::rectForButton() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistStatusView");
    if (imageButton_->isHidden()) return {};
    return imageButton_->frame();
}

void KXPlaylistStatusView::showSmallSpinner(bool show) {
    if (show) {
        if (smallRightConstant_ != 5) {
            smallRightConstant_ = 5;
            layoutSmallSpinner();
        }
        // The flag keeps a repeated setup from restarting the animation. Going from uploading to
        // waiting and back counts two starts.
        if (!showingSmall_) {
            showingSmall_ = true;
            small_->setHidden(false);
            small_->startAnimation();
            ++smallStarts_;
        }
        return;
    }
    // Unlike showing, hiding has no guard: it runs on each setup in another state, including the
    // first one from create().
    showingSmall_ = false;
    small_->stopAnimation();
    small_->setHidden(true);
    smallRightConstant_ = -kSmallSpinnerSide;
    layoutSmallSpinner();
}

void KXPlaylistStatusView::showLargeSpinner(bool show) {
    // Returning early is right for a new view too, as the constructor has already hidden the
    // spinner.
    if (show == showingLarge_) return;
    showingLarge_ = show;
    large_->setHidden(!show);
    if (show) {
        large_->startAnimation();
        ++largeStarts_;
    } else {
        large_->stopAnimation();
    }
}

void KXPlaylistStatusView::layoutSmallSpinner() {
    // Shown, the constant 5 gives x = 30 - 5 - 16 = 9, left of the box. Hidden, -16 gives x = 30,
    // on the box itself.
    const int x = kBoxX - smallRightConstant_ - kSmallSpinnerSide;
    // Adding a spinner that is already in the view is how it is moved to its new frame.
    colorView()->addSubview(small_, {x, (kHeight - kSmallSpinnerSide) / 2, kSmallSpinnerSide, kSmallSpinnerSide});
}
