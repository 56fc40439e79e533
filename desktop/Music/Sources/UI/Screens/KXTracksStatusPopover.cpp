/*
 * Keeps one pop-over in step with the status row the screen has highlighted. update() reads the
 * row, its track's status and its row view from the screen, then either attaches the pop-over over
 * the icon or detaches it. Detachment comes back through popoverDidDetachFromView(), which lets
 * the pop-over go, while controller_ stays for the next one.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksStatusPopover.h"

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverSettings.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

KXTracksStatusPopover::~KXTracksStatusPopover() {
    if (!popover_) return;
    // The delegate is cleared first, so that detaching does not call back into an object being
    // destroyed.
    popover_->setDelegate(nullptr);
    popover_->detach();
}

void KXTracksStatusPopover::update(const KXTracksViewController& screen) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksStatusPopover");
    const auto& all = screen.tracks();
    const int highlighted = screen.highlightedStatusRow();
    if (highlighted < 0 || static_cast<size_t>(highlighted) >= all.size()) return detach();
    const size_t row = static_cast<size_t>(highlighted);
    if (!controller_) controller_ = std::make_shared<KXTrackStatusPopoverViewController>();
    if (screen.progressCell().keys().count(all[row]->trackId())) return;  // its spinner shows
    const auto status = screen.uiStatusForTrack(all[row]);
    auto rowView = screen.rowViewForRow(row);
    if (!status || !status->statusText || !rowView) return detach();
    controller_->setText(status->statusText);
    if (!popover_) {
        popover_ = KXMusicPopover::create(controller_);
        popover_->setDelegate(this);
    }
    const auto cell = rowView->frameOfColumn("status");
    const int side = 18;
    // Centres a square of 18 in the status cell, then raises it by 3: in a cell 40 wide and 40
    // high it starts 11 from the cell's left edge and at y 11 - 3 = 8.
    const platform::ui::Rect spot{cell.x + (cell.width - side) / 2, (cell.height - side) / 2 - 3, side, side};
    popover_->attachToView(rowView, spot, KXMusicPopoverSettings::defaultSettings());
}

void KXTracksStatusPopover::detach() {
    if (popover_) popover_->detach();
}

void KXTracksStatusPopover::popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksStatusPopover");
    if (&popover != popover_.get()) return;
    // Has to come before the move below, which leaves popover_ null; that null is what makes
    // update() create a new pop-over.
    popover_->setDelegate(nullptr);
    // Dropped once this call has returned; made again on the next hover.
    platform::EventLoop::main().post([gone = std::move(popover_)] {});
}
