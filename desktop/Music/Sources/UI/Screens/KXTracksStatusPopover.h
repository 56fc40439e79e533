#pragma once
// The pop-over of the playlist details screen that shows a track's status
// text above its status icon while the mouse rests on the icon.
//
// Guarantees:
// - Main thread only.
// - update() shows the text of the track in the screen's highlighted status
//   row, or takes the pop-over away when that row holds no track, its track
//   has no status text or no row view; a track whose spinner shows leaves
//   the pop-over as it is.
// - The pop-over is made on first need and dropped once it reports its
//   detachment (after that call has returned); its controller is kept.
// - Ending this object detaches the pop-over and clears its delegate.

#include <memory>

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXTrackStatusPopoverViewController.h"

class KXTracksViewController;

class KXTracksStatusPopover : public KXMusicPopoverDelegate {
public:
    KXTracksStatusPopover() = default;
    ~KXTracksStatusPopover() override;
    KXTracksStatusPopover(const KXTracksStatusPopover&) = delete;
    KXTracksStatusPopover& operator=(const KXTracksStatusPopover&) = delete;

    void update(const KXTracksViewController& screen);

    const std::shared_ptr<KXMusicPopover>& popover() const { return popover_; }
    const std::shared_ptr<KXTrackStatusPopoverViewController>& controller() const { return controller_; }

    void popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView& view) override;

private:
    void detach();

    std::shared_ptr<KXMusicPopover> popover_;
    std::shared_ptr<KXTrackStatusPopoverViewController> controller_;
};
