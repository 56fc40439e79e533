#pragma once
// The playlist details screen: a header with the playlist's name, a summary
// line, an error or status line and its check box, and the table of its
// tracks with title, artist, album, length and a status icon whose text
// shows in a pop-over while the mouse rests on it. A playlist the person
// made here (a user-made playlist) is also edited here: renamed in place,
// tracks added with the Add button (a file chooser) or by dropping files and
// folders from a file manager, removed with the button of the row under the
// mouse, reordered by dragging rows; from the keyboard, the track picked in
// the table with Up and Down is removed with Delete and moved with Alt+Up
// and Alt+Down. Every edit goes to the user-made
// playlists manager; the screen redraws when the playlists, the selection,
// the sync or that manager report back.
//
// Up and Down walk the tracks of every playlist, whether it can be edited or
// not (not while tracks are being added).
//
// Guarantees:
// - Main thread only; made by the installed UI back end. Reports of the
//   user-made playlists manager are taken on the main loop.
// - The screen listens to the selection, the errors controller, the sync
//   manager and the user-made playlists manager of its models while it has
//   a row model, and to none once released.
// - A user-made playlist can be edited while no tracks are being added to
//   it and it is not ticked for transfer or on the watch (sync state below
//   2); every edit checks this again when it is made. Other playlists show
//   no add bar, no edit button, no move or remove images and take no drops.
// - A rename to an empty (or blank) name keeps the old name. A drop row is
//   clamped into 0 … the number of tracks before it reaches the manager.
// - Durations are "m:ss" or "h:mm:ss" with the hours counted.
// - Event: feature "Music", view "Playlist Details Page", element
//   "Transfer Cancel Button", action "Tapped" when the upload of the shown
//   playlist ends cancelled.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXEditTrackNameField.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistStatusView.h"
#include "desktop/Music/Sources/UI/Views/KXProgressCell.h"
#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"
#include "desktop/Music/Sources/UI/Screens/KXTrackStatusPopoverViewController.h"
#include "desktop/Music/Sources/UI/Views/KXTrackUIStatus.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksColumnLayout.h"
#include "desktop/Utils/Views/KXViewControllerWithNavigation.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/base/MainThreadChecker.h"

class KXColoredView;
class KXTracksFileDrop;
class KXTracksScreenListeners;
class KXTracksStatusPopover;
class KXTracksTable;

// It holds more than 40 methods because it keeps the outlets and the calls a
// person's mouse and keys reach it by (about half its methods are one-line
// accessors); what it does is done by the parts it owns: the table (KXTracksTable), the column layout
// (KXTracksColumnLayout), what it hears (KXTracksScreenListeners), the status
// pop-over (KXTracksStatusPopover) and the files dropped on it
// (KXTracksFileDrop).
class KXTracksViewController : public KXViewControllerWithNavigation {
public:
    static constexpr int kWidth = 760, kHeight = 560;
    // The file types the Add button's chooser offers.
    static const std::vector<std::string>& addableFileTypes();

    static std::shared_ptr<KXTracksViewController> newInstanceWithModels(KXMusicScreenModels models);
    // Over CONTEXT's own view models (KXMusicScreenModels::ofContext).
    static std::shared_ptr<KXTracksViewController> newInstanceWithContext(
        const std::shared_ptr<KXMusicContext>& context) {
        VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
        return newInstanceWithModels(KXMusicScreenModels::ofContext(context));
    }
    ~KXTracksViewController() override;

    const KXMusicScreenModels& models() const { return models_; }
    const std::shared_ptr<KXPlaylistItem>& playlistItem() const { return item_; }
    // A different item only: moves the registrations and redraws.
    void setPlaylistItem(std::shared_ptr<KXPlaylistItem> item);
    void setSize(platform::ui::Size size);

    bool isInternalPlaylist() const;
    bool canEditPlaylist() const;
    bool isAddingTracks() const { return addingTracks_; }
    int highlightedStatusRow() const { return highlightedStatusRow_; }
    int highlightedTableRow() const { return highlightedTableRow_; }
    const std::vector<KXUniversalTrackPtr>& tracks() const;

    // What a cell of COLUMN in ROW shows: a text, an image name, or the track
    // id of the track whose spinner shows ("status"); none for nothing.
    std::optional<std::string> objectValueForColumnRow(const std::string& column, size_t row) const;
    // The status icon and text of TRACK; none for no status at all.
    std::optional<KXTrackUIStatus> uiStatusForTrack(const KXUniversalTrackPtr& track) const;
    // What the track in transfer says: how far the playlist is, its place
    // counting the tracks no longer waiting (KXMusicUIHelper).
    std::string sendingText() const;

    // Actions.
    void actionAddTracksButtonClick(KXActionSender* sender);
    void actionEditNameButtonClick(KXActionSender* sender);
    void actionHeaderTitle(KXActionSender* sender);
    // A click in the table at ROW and COLUMN (none: outside every column).
    void actionOnTableClick(size_t row, const std::optional<std::string>& column);
    // A mouse-down on the header title: starts the rename of an editable playlist.
    bool mouseDownOnHeaderTitle();

    // The mouse over the table (the tracking areas).
    void mouseEnteredStatusCell(size_t row);
    void mouseExitedStatusCell();
    void mouseOverTableRow(size_t row);
    void mouseExitedTable();

    // Reordering: a drop of the row FROM at the insertion row DROPROW (0 … count).
    bool validateDropFromTable(bool fromThisTable) const;
    bool acceptDrop(std::optional<size_t> from, long long dropRow);

    // Files and folders dragged over the screen from a file manager (the
    // view's drag delegate, KXTracksFileDrop, answers the other calls).
    std::optional<KXDragOperation> draggingEntered(const KXDraggingInfo& info);
    std::optional<bool> performDragOperation(const KXDraggingInfo& info);

    // Outlets.
    const std::shared_ptr<platform::ui::ListView>& tracksTable() const;
    const std::shared_ptr<KXEditTrackNameField>& headerTitle() const { return headerTitle_; }
    const std::shared_ptr<KXTextField>& headerInfo() const { return headerInfo_; }
    const std::shared_ptr<KXTextField>& headerStatus() const { return headerStatus_; }
    const std::shared_ptr<KXPlaylistStatusView>& statusView() const { return statusView_; }
    const std::shared_ptr<KXButton>& addTracksButton() const { return addTracksButton_; }
    const std::shared_ptr<platform::ui::ProgressIndicator>& progressIndicator() const { return progressIndicator_; }
    const std::shared_ptr<KXView>& addTracksView() const { return addTracksView_; }
    const std::shared_ptr<KXButton>& editNameButton() const { return editNameButton_; }
    int addTracksViewTopConstraint() const { return addTracksTop_; }
    int editNameButtonLeadingConstraint() const { return editNameLeading_; }
    const std::shared_ptr<KXMusicPopover>& popover() const;
    const std::shared_ptr<KXTrackStatusPopoverViewController>& popoverController() const;
    const KXProgressCell& progressCell() const { return *progressCell_; }
    const std::shared_ptr<platform::ui::FileChooser>& fileChooser() const { return fileChooser_; }
    // The window the page shows in: the "Add Songs" chooser belongs to it (modal on it).
    void setParentWindow(std::weak_ptr<platform::ui::Window> window) {
        VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
        parentWindow_ = std::move(window);
    }
    const KXTrackColumns& columns() const { return columnLayout_.columns(); }
    // The row view showing ROW, or null while it has none.
    std::shared_ptr<KXTrackRowView> rowViewForRow(size_t row) const;

    void viewDidLoad() override;

protected:
    explicit KXTracksViewController(KXMusicScreenModels models);
    std::shared_ptr<KXBaseView> makeView() override;

private:
    void updateView();
    void updatePlaylistDetails();
    void updateInternalPlaylistViews();
    void updateProgressCell();
    void focusRenameButton();
    void layout();
    // Sets the adding-tracks flag on the main loop when ID is the playlist shown.
    void setAddingTracksLater(const std::string& playlistId, bool adding);

    KXMusicScreenModels models_;
    std::shared_ptr<KXPlaylistItem> item_;
    int highlightedStatusRow_ = -1, highlightedTableRow_ = -1;
    std::optional<size_t> editControlsRow_;  // the row showing the move and remove images
    bool addingTracks_ = false;
    std::unique_ptr<KXProgressCell> progressCell_;
    std::unique_ptr<KXTracksScreenListeners> listeners_;
    std::unique_ptr<KXTracksStatusPopover> statusPopover_;
    std::unique_ptr<KXTracksFileDrop> fileDrop_;
    std::shared_ptr<platform::ui::FileChooser> fileChooser_;
    std::weak_ptr<platform::ui::Window> parentWindow_;
    platform::ui::Size size_{kWidth, kHeight};
    KXTracksColumnLayout columnLayout_{kWidth};
    bool focusAddTracksButton_ = false;  // once the Add Songs chooser closed
    int addTracksTop_ = 0, editNameLeading_ = 20;

    std::unique_ptr<KXTracksTable> table_;
    std::shared_ptr<KXEditTrackNameField> headerTitle_;
    std::shared_ptr<KXTextField> headerInfo_, headerStatus_;
    std::shared_ptr<KXPlaylistStatusView> statusView_;
    std::shared_ptr<KXButton> addTracksButton_, editNameButton_;
    std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator_;
    std::shared_ptr<KXView> addTracksView_, headerView_, tableContainer_;
    std::shared_ptr<KXColoredView> nameFrame_;  // round the name while it is typed
};
