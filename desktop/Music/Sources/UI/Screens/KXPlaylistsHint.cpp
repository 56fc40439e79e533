#include "desktop/Music/Sources/UI/Screens/KXPlaylistsHint.h"

#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/UI/Screens/KXGetStartedPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsTable.h"
#include "platform/base/MainThreadChecker.h"

KXPlaylistsHint::~KXPlaylistsHint() {
    if (!popover_) return;
    popover_->setDelegate(nullptr);
    popover_->detach();
}

void KXPlaylistsHint::update(bool listIsActive) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsHint");
    const auto& list = *table_.list();
    const bool wanted =
        models_.settings && !models_.settings->isPlaylistsHintShown() && listIsActive && list.numberOfRows() > 0;
    std::shared_ptr<KXPlaylistStatusView> anchor;
    for (size_t row = 0; wanted && row < list.numberOfRows(); ++row) {
        auto cell = table_.cellViewForRow(row);
        auto status = cell ? cell->statusView() : KXPlaylistStatusView::create();
        if (!cell) status->setupWithItem(table_.itemForRow(row));
        if (status->rectForButton() == platform::ui::Rect{}) continue;
        if (!cell) {
            table_.list()->scrollToRow(row);  // the row's own view carries the hint
            cell = table_.cellViewForRow(row);
        }
        if (cell) anchor = cell->statusView();
        break;
    }
    if (!anchor) {
        if (popover_) popover_->detach();
        return;
    }
    if (!popover_) {
        popover_ = KXMusicPopover::create(KXGetStartedPopoverViewController::newInstanceWithModels(models_));
        popover_->setDelegate(this);
    }
    // Below the check box and left of the check boxes' column, pointing up
    // beside the box: above it the hint would lie over the list's header and
    // take the refresh button's clicks, under it the next rows' check boxes'.
    const auto box = anchor->rectForButton();
    const platform::ui::Rect rect{box.x - 20, box.y, 1, box.height};
    KXMusicPopoverSettings settings = KXMusicPopoverSettings::defaultSettings();
    settings.orientation = KXMusicPopoverOrientationBelow;
    settings.arrowPosition = KXMusicPopoverArrowPositionRight;
    settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
    popover_->attachToView(anchor, rect, settings);
}

void KXPlaylistsHint::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsHint");
    if (models_.settings) models_.settings->setIsPlaylistsHintShown(true);
    if (popover_) popover_->detach();
}
