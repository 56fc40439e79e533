#pragma once
// The playlists list's first-run hint, "Let's Get Started": a pop-over
// hanging below the check box of the first row that has one.
//
// Guarantees:
// - Main thread only.
// - update() shows the hint while the settings say it was not shown yet,
//   the list is active and a row has a check box (scrolling that row into
//   sight when needed), and takes it away otherwise. It hangs below that
//   check box, left of the check boxes, pointing up beside the box.
// - close() stores the hint as shown for good and takes it away.
// - Ending this object takes the hint away and clears its delegate.

#include <memory>

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"

class KXPlaylistsTable;

class KXPlaylistsHint : public KXMusicPopoverDelegate {
public:
    // MODELS and TABLE must outlive this object.
    KXPlaylistsHint(const KXMusicScreenModels& models, KXPlaylistsTable& table) : models_(models), table_(table) {}
    ~KXPlaylistsHint() override;
    KXPlaylistsHint(const KXPlaylistsHint&) = delete;
    KXPlaylistsHint& operator=(const KXPlaylistsHint&) = delete;

    void update(bool listIsActive);
    void close();
    const std::shared_ptr<KXMusicPopover>& popover() const { return popover_; }

private:
    const KXMusicScreenModels& models_;
    KXPlaylistsTable& table_;
    std::shared_ptr<KXMusicPopover> popover_;
};
