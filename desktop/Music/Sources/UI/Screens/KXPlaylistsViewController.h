#pragma once
// The left-hand list of the music window's main screen: a header with the
// title "PLAYLISTS" and a refresh button that turns into a cancel button
// while a refresh runs, one KXPlaylistCellView row per playlist of the
// snapshot it is given (setData), the "No Playlists Found" placeholder, a
// button that makes a user-made playlist, and the "Let's Get Started" hint
// pointing at the first row's check box.
//
// Guarantees:
// - Main thread only; made by the installed UI back end. The delegate is
//   not retained.
// - From loading the view to its release the controller listens to the
//   refresh manager, the selection, the sync manager and the errors
//   controller of its models; listener calls from any other object are
//   passed over.
// - A new snapshot with as many playlists as the list shows updates the
//   rows in sight in place; another count reloads the list.
// - While a refresh runs an empty snapshot keeps what the content area
//   showed; once it ends the placeholder shows (when allowed).
// - The hint shows while the settings say it was not shown yet, the list is
//   active and a row in the list has a check box; it hangs below that check
//   box, left of the check boxes, clear of the header and its refresh
//   button. Closing it, or a tick or untick by the user, stores it as shown
//   for good.
// - Every click on a row (the selected one's too) opens that playlist's
//   details through the delegate; becoming active again clears the
//   selection. The selected row's texts are white on the selection.
// - focusPlaylistWithId() puts the keyboard on a playlist's row (selected,
//   in sight, the list focused, which a screen reader is told), at once or,
//   for a playlist the list does not hold yet, when a snapshot first brings
//   it (a newer call replaces the wait). "NEW PLAYLIST" does so for the
//   playlist it makes.
// - Events: feature "Music", view "Playlist List View": "List Spinner |
//   Start" Viewed when a refresh begins, "List Spinner | Cancel" Tapped on a
//   cancel.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Music/Sources/UI/Screens/KXGetStartedPopoverViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistCellView.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXViewController.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/base/MainThreadChecker.h"

class KXPlaylistsHint;
class KXPlaylistsScreenListeners;
class KXPlaylistsTable;
class KXPlaylistsViewController;

class KXPlaylistsViewControllerDelegate {
public:
    virtual ~KXPlaylistsViewControllerDelegate() = default;
    virtual void playlistsViewControllerDidSelectPlaylistWithId(KXPlaylistsViewController&, const std::string&) {}
    // The placeholder's button: the Advanced Settings sheet, where music
    // folders are added, on the list's window.
    virtual void playlistsViewControllerShowMusicSettings(KXPlaylistsViewController&) {}
    // F2 on a row: the person would rename that playlist.
    virtual void playlistsViewControllerRenamePlaylistWithId(KXPlaylistsViewController&, const std::string&) {}
    // Delete on a row: the person would delete that playlist.
    virtual void playlistsViewControllerDeletePlaylistWithId(KXPlaylistsViewController&, const std::string&) {}
};

// The list keeps its outlets and actions; its parts do the rest: the table
// (KXPlaylistsTable), what it hears (KXPlaylistsScreenListeners) and the
// first-run hint (KXPlaylistsHint).
class KXPlaylistsViewController : public KXViewController {
public:
    static constexpr int kWidth = 340, kHeight = 600;

    static std::shared_ptr<KXPlaylistsViewController> newInstanceWithModels(KXMusicScreenModels models);
    // Over CONTEXT's own view models (KXMusicScreenModels::ofContext).
    static std::shared_ptr<KXPlaylistsViewController> newInstanceWithContext(
        const std::shared_ptr<KXMusicContext>& context) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
        return newInstanceWithModels(KXMusicScreenModels::ofContext(context));
    }
    ~KXPlaylistsViewController() override;

    const KXMusicScreenModels& models() const { return models_; }
    KXPlaylistsViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXPlaylistsViewControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
        delegate_ = delegate;
    }

    const KXAllPlaylistsInfoPtr& data() const { return data_; }
    void setData(KXAllPlaylistsInfoPtr data);
    bool isActive() const { return isActive_; }
    void setIsActive(bool active);
    bool canShowPlaceholder() const { return canShowPlaceholder_; }
    void setCanShowPlaceholder(bool can);
    // Lays the view out for SIZE.
    void setSize(platform::ui::Size size);
    void focusPlaylistWithId(const std::string& playlistId);

    // Actions.
    void refreshPlaylists(KXActionSender* sender);
    void cancelPlaylistsRefresh(KXActionSender* sender);
    void onPlaylistSelected(KXActionSender* sender);
    void onPlaceholderButtonClicked(KXActionSender* sender);
    void onCreatePlaylistButtonClicked(KXActionSender* sender);
    // The keys on the row ROW: F2 (rename) and Delete, handed to the delegate.
    void renamePlaylistAtRow(size_t row);
    void deletePlaylistAtRow(size_t row);

    // Outlets.
    const std::shared_ptr<KXTextField>& headerLabel() const { return headerLabel_; }
    const std::shared_ptr<KXButton>& refreshButton() const { return refreshButton_; }
    const std::shared_ptr<platform::ui::ProgressIndicator>& refreshIndicator() const { return refreshIndicator_; }
    const std::shared_ptr<KXView>& contentView() const { return contentView_; }
    const std::shared_ptr<KXView>& playlistsTableContainer() const { return tableContainer_; }
    const std::shared_ptr<platform::ui::ListView>& playlistsTable() const;
    const std::shared_ptr<KXView>& placeholderView() const { return placeholderView_; }
    const std::shared_ptr<KXTextField>& placeholderTitleLabel() const { return placeholderTitleLabel_; }
    const std::shared_ptr<KXTextField>& placeholderDescriptionLabel() const { return placeholderDescriptionLabel_; }
    const std::shared_ptr<KXButton>& placeholderButton() const { return placeholderButton_; }
    const std::shared_ptr<KXButton>& createPlaylistButton() const { return createPlaylistButton_; }
    const std::shared_ptr<KXMusicPopover>& playlistsHintPopover() const;
    bool isPlaceholderShown() const { return placeholderView_ && placeholderView_->superview() != nullptr; }
    // The row view showing ROW, or null while it has none.
    std::shared_ptr<KXPlaylistCellView> cellViewForRow(size_t row) const;

    void viewDidLoad() override;

protected:
    explicit KXPlaylistsViewController(KXMusicScreenModels models);
    std::shared_ptr<KXBaseView> makeView() override;

private:
    void updateUI();
    void updateHeaderView();
    void updateContentView();
    void layout();
    void playlistDidChange(const std::string& playlistId, bool byUser);
    bool focusRowOfPlaylist(const std::string& playlistId);

    KXMusicScreenModels models_;
    KXPlaylistsViewControllerDelegate* delegate_ = nullptr;
    KXAllPlaylistsInfoPtr data_;
    bool isActive_ = false, canShowPlaceholder_ = false;
    std::string playlistToFocus_;  // waits for a snapshot that holds it ("" for none)
    platform::ui::Size size_{kWidth, kHeight};

    std::shared_ptr<KXTextField> headerLabel_;
    std::shared_ptr<KXButton> refreshButton_;
    std::shared_ptr<platform::ui::ProgressIndicator> refreshIndicator_;
    std::shared_ptr<KXView> contentView_, tableContainer_, placeholderView_;
    std::unique_ptr<KXPlaylistsTable> table_;
    std::unique_ptr<KXPlaylistsHint> hint_;
    std::unique_ptr<KXPlaylistsScreenListeners> listeners_;
    std::shared_ptr<KXTextField> placeholderTitleLabel_, placeholderDescriptionLabel_;
    std::shared_ptr<KXButton> placeholderButton_, createPlaylistButton_;
};
