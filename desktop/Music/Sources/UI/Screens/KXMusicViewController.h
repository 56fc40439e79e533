#pragma once
// The main music screen: the page the music flow shows once the watch is
// connected and the first-run page is done. It shows the playlists list or
// one playlist's details, with the title, the settings (or delete) button,
// the storage bar, the transfer status line, the error panel and the
// completion notice around them, and redraws them from one result of the
// playlists loader at a time. It drives the one loop from loader results to
// the watch (KXAllPlaylistsFollower: plan to the sync manager, then marks) and
// after each result starts a pending refresh and closes the watch's session
// when nothing is left to do. It
// keeps the watch connected through an automatic connection and gives up
// the marked playlists when the watch stays away too long.
//
// Guarantees:
// - Main thread only. Made with newInstanceWithContext() (a page of
//   KXMusicPageController::makePage: its release closes it first).
// - Listeners, timers, the automatic connection and the settings menu live
//   only while the page is open: once close() returned, no listener call,
//   loader result, timer or alert answer reaches the page, and a transfer
//   that runs goes on (the context owns it). A reopened page recomputes the
//   error first and shows it without animation.
// - A loader result is acted on only while the page is open, in this order:
//   the views redraw, the per-playlist events go out (once per finished
//   refresh), the follower hands the plan on and applies the marks (see
//   KXAllPlaylistsFollower: a result planned for marks that changed since is
//   dropped unseen), a pending refresh starts once no sync runs and no
//   connection error shows, and the session is closed when nothing is
//   refreshing, syncing, loading or planned.
// - The completion notice shows only for a sync that succeeded.
// - The error panel and its overlay lie below the header's band: during a
//   connection error the back button and the gear stay usable, and the
//   content takes neither clicks nor keys (nor the keyboard focus).
// - The content area shows exactly one of the list and the details. Details
//   of a playlist that a new result no longer holds give way to the list;
//   the delete button follows the shown row's state on every result.
// - Back from the details while the keyboard's focus shows in the page (the
//   person moves by keys) puts the keyboard on the row of the playlist the
//   details showed, not on the back button, which now leaves the screen.
// - The give-up timer starts when the automatic connection starts; when it
//   fires before the watch is back, every mark is cleared and the automatic
//   connection stops, unless the watch went away because a sync failed.
//   Without a device (signed out) the automatic connection does not run: no
//   disconnection shows and no mark is given up.
// - The delete alert is modal; its OK deletes the playlist it asked about,
//   and only when the page is still open and still shows that playlist.
// - Usage events go through KXMusicAnalytics with the music login's user id.

#include <memory>
#include <set>
#include <optional>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenListeners.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
#include "platform/ui/Window.h"

class KXButton;
class KXMusicErrorPanel;
class KXMusicScreenErrors;
class KXMusicSettingsMenu;
class KXMusicSyncRedrawTimer;
class KXMusicWatchKeeper;
class KXMusicStorageBar;
class KXMusicTransferCompleteNotice;
class KXMusicTransferStatusLine;
class KXTextField;
class KXTracksViewController;
class KXView;

// It holds more than 40 methods because it keeps its outlets, the state the
// flow and tests read (some two dozen one-line accessors), its actions and
// the loop from loader results to the watch; its parts do the rest: what it hears (KXMusicScreenListeners,
// which says what each report does), the redraw timer during a sync
// (KXMusicSyncRedrawTimer), the error handling (KXMusicScreenErrors), the
// watch's automatic connection with its give-up timer (KXMusicWatchKeeper)
// and the settings menu (KXMusicSettingsMenu).
class KXMusicViewController : public KXMusicPageController, public KXAllPlaylistsFollowerDelegate {
public:
    static constexpr int kWidth = 780, kHeight = 640;
    // The header's band (back button, title, gear): never covered.
    static constexpr int kHeaderHeight = 50;
    // The content area (list or details) below the header, bar and line.
    static constexpr int kContentTop = 112;

    // Seconds; the product's values by default, shorter in tests.
    struct Timing {
        double autoConnectionRetryTimeout = 15.0;
        double giveUpInterval = 180.0;
        double syncUIUpdateInterval = 0.5;
    };

    // What the button at the header's right does.
    enum class HeaderButton { Hidden, Settings, Delete };

    static std::shared_ptr<KXMusicViewController> newInstanceWithContext(std::shared_ptr<KXMusicContext> context,
                                                                         KXMusicRefreshType pendingRefreshType);
    static std::shared_ptr<KXMusicViewController> newInstanceWithContext(std::shared_ptr<KXMusicContext> context,
                                                                         KXMusicRefreshType pendingRefreshType,
                                                                         Timing timing);

    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    // The window the page is shown in (for the settings menu's sheet).
    void setParentWindow(std::shared_ptr<platform::ui::Window> window);

    // Showing the list or a playlist's details.
    void showPlaylists();
    void actionShowPlaylists(KXActionSender* sender = nullptr);
    // Null is ignored.
    void showDetailsForPlaylistItem(const std::shared_ptr<KXPlaylistItem>& item);
    bool isPlaylistDetailsViewVisible() const;
    void onSettingsButtonClicked(KXActionSender* sender = nullptr);
    void onDeletePlaylistButtonClicked(KXActionSender* sender = nullptr);

    // Redraws.
    void updateStorageBar();
    void updateTransferStatus();
    // The tracks that failed to transfer of the playlists on the watch, ticked,
    // or ticked as the last sync began.
    size_t failedTracksOnWatch() const;
    void updateError();
    void showError(KXMusicError error, bool animated);

    // State, for the flow and tests.
    KXMusicRefreshType pendingRefreshType() const { return pendingRefreshType_; }
    bool refreshHasFinished() const { return refreshHasFinished_; }
    const KXAllPlaylistsInfoPtr& data() const { return data_; }
    // The loader of the open page's loop; null while the page is closed.
    const KXAllPlaylistsLoader* dataLoader() const { return follower_ ? &follower_->loader() : nullptr; }
    const std::shared_ptr<KXPlaylistsViewController>& playlistsViewController() const { return playlists_; }
    const std::shared_ptr<KXTracksViewController>& tracksViewController() const { return tracks_; }
    const std::shared_ptr<KXMusicPopover>& settingsMenuPopover() const;
    const std::shared_ptr<KXDeviceAutoConnectionController>& autoConnectionController() const;
    bool isGiveUpTimerRunning() const;
    bool isSyncUIUpdateScheduled() const;
    HeaderButton headerButton() const { return headerButton_; }
    // How many results were acted on since the page was made.
    int reloadCount() const { return reloadCount_; }

    // The outlets, loaded with the view.
    KXView& contentView();
    KXTextField& titleLabel();
    KXButton& settingsButton();
    KXButton& pageBackButton();
    KXMusicStorageBar& storageBar();
    KXMusicTransferStatusLine& transferStatusLine();
    KXMusicTransferCompleteNotice& completionNotice();
    KXMusicErrorPanel& errorPanel();

    // Listeners.
    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower& follower, KXAllPlaylistsInfo& result) override;
    void allPlaylistsFollowerDidActOnResult(KXAllPlaylistsFollower& follower, KXAllPlaylistsInfo& result) override;

    // Use newInstanceWithContext().
    KXMusicViewController(std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType,
                          Timing timing);
    ~KXMusicViewController() override;

protected:
    std::shared_ptr<KXBaseView> makeView() override;
    void viewDidLoad() override;
    void layOutForSize(platform::ui::Size size) override;
    void pageDidOpen() override;
    void pageDidClose() override;

private:
    std::shared_ptr<KXMusicViewController> self();
    void reloadData();
    void addContentViewSubView(const std::shared_ptr<KXBaseView>& view);
    void updateMainBackButton();
    void setTitle(const std::string& title);
    void updateHeaderButton();
    // The question the delete button asks; a yes deletes the playlist when the
    // page still shows what it showed when asked.
    void askToDeletePlaylist(const std::string& playlistId);
    void setHeaderButton(HeaderButton button);
    void redrawDuringSync();
    KXMusicScreenListeners::Reactions reactions();
    // TITLE in an alert over the page's window, ERROR's text and ADVICE below it.
    void sayNotSaved(const std::string& title, const platform::Error& error, const std::string& advice);
    void startPendingRefresh();
    bool isLoading() const { return follower_ && follower_->loader().isLoading(); }
    void closeSessionIfIdle();
    std::string deviceName() const;
    std::string userId() const;
    bool isSyncing() const { return context_->playlistsSyncManager().isSyncing(); }
    bool isRefreshing() const { return context_->refreshManager().isRefreshing(); }

    const std::shared_ptr<KXMusicContext> context_;
    KXMusicRefreshType pendingRefreshType_;
    // The playlists ticked as the last sync began (their marks go once they are on the watch).
    std::set<std::string> carriedPlaylists_;
    const Timing timing_;
    bool refreshHasFinished_ = false;
    int reloadCount_ = 0;
    HeaderButton headerButton_ = HeaderButton::Hidden;
    std::shared_ptr<platform::ui::Window> parentWindow_;
    std::unique_ptr<KXAllPlaylistsFollower> follower_;
    KXAllPlaylistsInfoPtr data_;
    std::shared_ptr<KXPlaylistsViewController> playlists_;
    std::shared_ptr<KXTracksViewController> tracks_;
    std::unique_ptr<KXMusicSettingsMenu> settingsMenu_;
    std::unique_ptr<KXMusicWatchKeeper> watch_;
    std::shared_ptr<KXMusicSyncRedrawTimer> redrawTimer_;
    std::unique_ptr<KXMusicScreenErrors> errors_;
    std::unique_ptr<KXMusicScreenListeners> listeners_;

    std::shared_ptr<KXView> contentView_;
    std::shared_ptr<KXTextField> titleLabel_;
    std::shared_ptr<KXButton> settingsButton_, backButton_;
    std::shared_ptr<KXMusicStorageBar> storageBar_;
    std::shared_ptr<KXMusicTransferStatusLine> statusLine_;
    std::shared_ptr<KXMusicTransferCompleteNotice> notice_;
    std::shared_ptr<KXMusicErrorPanel> errorPanel_;
};
