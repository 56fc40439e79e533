/*
 * Runs the music page, which shows either the list of playlists or one playlist's details below a
 * common header with a storage bar, a status line, a completion notice and an error panel. Opening
 * the page starts the listeners, the watch keeper and a follower. What the listeners hear makes
 * the page ask the follower for a reload, and the follower hands its result back through
 * allPlaylistsFollowerShouldHandOnPlan(), which stores it in data_ and redraws. After that a
 * pending refresh may start, or an idle session is closed. Closing the page stops all of these
 * again.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorDecision.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicMainScreenAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenErrors.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsMenu.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBar.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarContent.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSyncRedrawTimer.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicWatchKeeper.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Backend.h"

namespace {

constexpr const char* kTag = "KXMusicViewController";

// makeView() looks up the ids title, settings and content, so they must stay as they are. The
// content starts at 112 and is 528 high, which fills the root's 640; layOutForSize() sets these
// frames anew for other sizes.
const char* const kDescription = R"(
<view class="KXColoredView" id="root" frame="0 0 780 640" __backgroundClr="#1b252b">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="190 12 400 26" textColor="#FFFFFF"
        text="" __proximaStyle="Semibold" __proximaSize="18"/>
  <view class="KXButton" cell="KXProximaButtonCell" id="settings" frame="732 10 32 30" bordered="NO"
        __noFocusRing="YES"/>
  <view class="KXView" id="content" frame="0 112 780 528"/>
</view>)";

constexpr platform::ui::Rect kBackButtonFrame{16, 10, 160, 30};
// Along the page's width: the gear and the completion notice at the right
// edge, the bar and the status line across.
constexpr int kSettingsRight = 48, kNoticeRight = 200, kNoticeWidth = 180;
// The status line ends 220 before the right edge and the notice begins 200 before it, so 20 stay
// free between them at whatever width: on a page 780 wide the line runs from 20 to 560 and the
// notice from 580 to 760.
constexpr int kMargin = 20, kStatusLineRightInset = 220;

}  // namespace

// ---- Making ----

std::shared_ptr<KXMusicViewController> KXMusicViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return newInstanceWithContext(std::move(context), pendingRefreshType, Timing());
}

std::shared_ptr<KXMusicViewController> KXMusicViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType, Timing timing) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return makePage<KXMusicViewController>(std::move(context), pendingRefreshType, timing);
}

KXMusicViewController::KXMusicViewController(std::shared_ptr<KXMusicContext> context,
                                             KXMusicRefreshType pendingRefreshType, Timing timing)
    : context_(std::move(context)), pendingRefreshType_(pendingRefreshType), timing_(timing) {
    playlists_ = KXPlaylistsViewController::newInstanceWithContext(context_);
    tracks_ = KXTracksViewController::newInstanceWithContext(context_);
    errors_ = std::make_unique<KXMusicScreenErrors>(*context_);
    settingsMenu_ = std::make_unique<KXMusicSettingsMenu>();
    // The callback holds the page by a bare pointer, which is enough because the page owns the
    // keeper and its destructor closes the page first. The error state is worked out anew on both
    // outcomes, the data only when the keeper reports finished.
    watch_ = std::make_unique<KXMusicWatchKeeper>(*context_, timing_.autoConnectionRetryTimeout, timing_.giveUpInterval,
                                                  [this](bool finished) {
                                                      if (finished) reloadData();
                                                      updateError();
                                                  });
    // Comes after playlists_ is made, which it is given by reference.
    listeners_ = std::make_unique<KXMusicScreenListeners>(*context_, *playlists_, reactions());
}

// Closing here runs while the members still exist and virtual calls still reach this class's
// overrides; by the time the base destructor runs, neither would hold.
KXMusicViewController::~KXMusicViewController() { close(); }

void KXMusicViewController::setParentWindow(std::shared_ptr<platform::ui::Window> window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // The tracks controller gets its copy first, because the next line moves the pointer away.
    tracks_->setParentWindow(window);
    parentWindow_ = std::move(window);
}

std::shared_ptr<KXMusicViewController> KXMusicViewController::self() {
    // Works only while a shared_ptr owns the page, so neither the constructor nor the destructor
    // may call it.
    return std::static_pointer_cast<KXMusicViewController>(shared_from_this());
}

// ---- The view ----

std::shared_ptr<KXBaseView> KXMusicViewController::makeView() {
    auto tree = KXMusicPageLayout::builtInTree(kDescription, kTag, "screen");
    titleLabel_ = tree.viewWithId<KXTextField>("title");
    settingsButton_ = tree.viewWithId<KXButton>("settings");
    contentView_ = tree.viewWithId<KXView>("content");
    backButton_ = KXMusicBackButton::create(false);
    backButton_->setFrame(kBackButtonFrame);
    storageBar_ = KXMusicStorageBar::create();
    statusLine_ = KXMusicTransferStatusLine::create();
    // The notice's first argument is dropped and the user id moves ahead of the properties to suit
    // record(); a missing id becomes an empty string.
    notice_ = KXMusicTransferCompleteNotice::create(
        [](const std::string&, const std::string& view, const std::string& element, const std::string& action,
           const Json::Value& properties, const std::optional<std::string>& userId) {
            KXMusicAnalytics::record(view, element, action, userId.value_or(""), properties);
        });
    errorPanel_ = KXMusicErrorPanel::create(kWidth);
    errorPanel_->setCompletionNotice(notice_);
    const auto& root = tree.root;
    // Every entry is converted to the base pointer because a braced list in a range-based for
    // needs a single element type. The views are added to the root after the ones from the
    // description.
    for (const std::shared_ptr<KXBaseView>& view :
         {std::shared_ptr<KXBaseView>(backButton_), std::shared_ptr<KXBaseView>(storageBar_),
          std::shared_ptr<KXBaseView>(statusLine_->transferStatusContainer()),
          std::shared_ptr<KXBaseView>(notice_->notificationPanel()),
          std::shared_ptr<KXBaseView>(errorPanel_->overlayView()), std::shared_ptr<KXBaseView>(errorPanel_->slider())})
        root->addSubview(view);
    return root;
}

void KXMusicViewController::viewDidLoad() {
    KXMusicPageController::viewDidLoad();
    KXLightTextStyle().applyToObject(titleLabel_.get());
    const std::weak_ptr<KXViewController> weak = weak_from_this();
    // The timer gets a weak pointer, so it neither keeps the page alive nor calls one that is
    // gone; the locked pointer holds the page for the length of one redraw.
    redrawTimer_ = KXMusicSyncRedrawTimer::create(timing_.syncUIUpdateInterval, [weak] {
        if (const auto page = weak.lock()) static_cast<KXMusicViewController&>(*page).redrawDuringSync();
    });
    titleLabel_->setStringValue("");
    layOutForSize({kWidth, kHeight});
    setBackButton(backButton_);
}

// The header keeps its height, the content below it takes the rest: the list
// and the details grow with the page.
void KXMusicViewController::layOutForSize(platform::ui::Size size) {
    // Fractions are cut off, so a width of 780.9 is laid out as 780. At 780 the gear stands at 732
    // and the storage bar is 740 wide.
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    KXMusicPageLayout::centreHorizontally(*titleLabel_, width);
    // Only the gear's x follows the width; its y and size are carried over from its present frame.
    const auto settings = settingsButton_->frame();
    settingsButton_->setFrame({width - kSettingsRight, settings.y, settings.width, settings.height});
    storageBar_->setBarFrame({kMargin, 58, width - 2 * kMargin, 14});
    statusLine_->transferStatusContainer()->setFrame({kMargin, 82, width - kMargin - kStatusLineRightInset, 20});
    notice_->notificationPanel()->setFrame({width - kNoticeRight, 80, kNoticeWidth, 24});
    // Below the header: its back button and gear stay usable during an error.
    errorPanel_->setWidth(width);
    errorPanel_->slider()->setFrame({0, kHeaderHeight, width, KXMusicErrorPanel::kPanelHeight});
    errorPanel_->overlayView()->setFrame({0, kHeaderHeight, width, height - kHeaderHeight});
    contentView_->setFrame({0, kContentTop, width, height - kContentTop});
    // Both child controllers get the size of the content view, whether or not their view is
    // attached to it now, so the one shown next already fits.
    playlists_->setSize({double(width), double(height - kContentTop)});
    tracks_->setSize({double(width), double(height - kContentTop)});
}

// ---- Open and close ----

void KXMusicViewController::pageDidOpen() {
    // The order of the steps matters: the listeners and the watch keeper run before the error
    // state is read, the list is in place before the follower is made, and the follower comes last
    // because its results are drawn into all of these.
    listeners_->start();
    tracks_->setBackButtonAction(KXButtonActionWithTitle::actionWithTarget(
        weak_from_this(), &KXMusicViewController::actionShowPlaylists, platform::localized("Music")));
    // A sync may already be under way when the page opens. Its start was not heard here, so the
    // timer is set from the present state and not left to the syncStarted reaction.
    if (isSyncing())
        redrawTimer_->schedule();
    else
        redrawTimer_->unschedule();
    watch_->start();
    errorPanel_->hideConnectionErrorPanelAnimated(false);
    updateError();
    // The error that already stands is put up without animation, and only then does the page begin
    // listening for changes, which are shown animated.
    showError(context_->errorsController().currentError(), false);
    listeners_->startErrors();
    showPlaylists();
    // Each opening makes a new follower. The callbacks compare their sender with follower_, so a
    // call from an earlier follower, or one made before this assignment is complete, is turned
    // away.
    follower_ = std::make_unique<KXAllPlaylistsFollower>(context_, this);
}

// The follower is stopped, not released: a close may come inside its call.
void KXMusicViewController::pageDidClose() {
    if (follower_) follower_->stop();
    listeners_->stop();
    watch_->stop();
    redrawTimer_->unschedule();
    // The child controllers let go of their playlists here, while data_ keeps the last result
    // until another replaces it.
    playlists_->setData(nullptr);
    playlists_->setIsActive(false);
    tracks_->setBackButtonAction(nullptr);
    tracks_->setPlaylistItem(nullptr);
    settingsMenu_->close();
}

// ---- List and details ----

void KXMusicViewController::addContentViewSubView(const std::shared_ptr<KXBaseView>& view) {
    // A view that already sits in the content view is left alone, so calling this again neither
    // adds it twice nor resets its frame.
    if (!view || view->superview() == contentView_.get()) return;
    view->setFrame({0, 0, contentView_->frame().width, contentView_->frame().height});
    contentView_->addSubview(view);
}

bool KXMusicViewController::isPlaylistDetailsViewVisible() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // Asking isViewLoaded() first keeps this question from loading the details view. Being
    // attached is what counts as visible here: showPlaylists() detaches the details, whereas the
    // list stays attached and is merely hidden.
    return tracks_->isViewLoaded() && tracks_->view()->superview() != nullptr;
}

void KXMusicViewController::showPlaylists() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // Back from the details by keys: the keyboard goes on to the row the person came from.
    const auto& shown = tracks_->playlistItem();
    // Read before the steps below detach the details and clear their item, and kept as a string of
    // its own so the id outlasts both. An empty id means the keyboard focus is not moved.
    const std::string cameFrom =
        shown && shown->playlist() && isPlaylistDetailsViewVisible() &&
                platform::ui::Backend::current().isKeyboardFocusShownIn(*view()->platformView())
            ? shown->playlist()->playlistId()
            : std::string();
    addContentViewSubView(playlists_->view());
    if (isPlaylistDetailsViewVisible()) tracks_->view()->removeFromSuperview();
    playlists_->view()->setHidden(false);
    playlists_->setIsActive(true);
    tracks_->setPlaylistItem(nullptr);
    setTitle(platform::localized("Music"));
    setHeaderButton(HeaderButton::Settings);
    updateMainBackButton();
    // Comes last, since the row can take the focus only in a list that is back in view and active.
    if (!cameFrom.empty()) playlists_->focusPlaylistWithId(cameFrom);
}

void KXMusicViewController::actionShowPlaylists(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    showPlaylists();
}

void KXMusicViewController::showDetailsForPlaylistItem(const std::shared_ptr<KXPlaylistItem>& item) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    if (!item) return;
    playlists_->setIsActive(false);
    playlists_->view()->setHidden(true);
    tracks_->setPlaylistItem(item);
    addContentViewSubView(tracks_->view());
    // The keyboard follows the person into the details (the list it was in is gone).
    platform::ui::Backend::current().focusView(*tracks_->view()->platformView());
    setTitle(platform::localized("Playlist Details"));
    // This call and the next both ask isPlaylistDetailsViewVisible(), so they must follow the
    // attaching of the view. Made earlier, the first would change nothing and the second would set
    // up the list's back button.
    updateHeaderButton();
    updateMainBackButton();
    // Nothing is recorded here while a refresh or load runs. When a refresh has ended,
    // allPlaylistsFollowerShouldHandOnPlan() records the errors of the details then on show.
    if (!isRefreshing() && !isLoading()) KXMusicMainScreenAnalytics::recordTrackErrors(*item->playlist(), userId());
}

void KXMusicViewController::setTitle(const std::string& title) {
    titleLabel_->setStringValue(title);
    KXMusicPageLayout::centreHorizontally(*titleLabel_, static_cast<int>(laidOutSize().width));
}

namespace {
// A null at any step of the chain means no: a playlist without a local part, for instance, was not
// made here.
bool isMadeHere(const KXPlaylistItem& item) {
    const auto merged = item.playlist() ? item.playlist()->mergedPlaylist() : nullptr;
    const auto local = merged ? merged->getLocalPlaylist() : nullptr;
    return local && local->getDescription().sourceType == Music::INTERNAL_SOURCE;
}

// A user-made playlist only on this computer.
bool isDeletable(const KXPlaylistItem& item) {
    const auto state = item.determineSyncState();
    return (state == KXPlaylistSyncStateNone || state == KXPlaylistSyncStateNotSelected) && isMadeHere(item);
}
}  // namespace

// The delete button for a playlist that can be deleted; none otherwise.
void KXMusicViewController::updateHeaderButton() {
    const auto& item = tracks_->playlistItem();
    // With the list showing, the button is left as it is, so the gear set by showPlaylists()
    // stays.
    if (!item || !isPlaylistDetailsViewVisible()) return;
    setHeaderButton(isDeletable(*item) ? HeaderButton::Delete : HeaderButton::Hidden);
}

void KXMusicViewController::setHeaderButton(HeaderButton button) {
    headerButton_ = button;
    settingsButton_->setHidden(button == HeaderButton::Hidden);
    settingsButton_->setTarget(weak_from_this());
    // One button serves both as gear and as bin, so its action, picture and spoken name must
    // change together. Hidden takes the gear's values, which do not show while the button is
    // hidden.
    const bool deletes = button == HeaderButton::Delete;
    settingsButton_->setAction(deletes ? &KXMusicViewController::onDeletePlaylistButtonClicked
                                       : &KXMusicViewController::onSettingsButtonClicked);
    settingsButton_->setImage(musicImage(deletes ? "Bin" : "SettingsButton"));
    settingsButton_->setAccessibility(spokenAs(platform::ui::AccessibleRole::PushButton,
                                               platform::localized(deletes ? "Delete Playlist" : "Settings")));
}

// While the details show, the back button goes back to the list; else it is
// the flow's (this page's own back-button action).
void KXMusicViewController::updateMainBackButton() {
    if (isPlaylistDetailsViewVisible()) {
        // The button is first taken away from the flow and then given the details' own action;
        // otherwise the flow and the details would both claim the same button.
        setBackButton({});
        backButton_->setupWithButtonAction(tracks_->backButtonAction().get());
    } else {
        setBackButton(backButton_);
        updateBackButton();
        // With no action to go back to, the button must not keep the title it had in the details.
        if (!backButtonAction()) backButton_->setTitle("");
    }
}

// ---- Settings menu and deletion ----

void KXMusicViewController::onSettingsButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    settingsMenu_->show(context_, parentWindow_, settingsButton_);
}

const std::shared_ptr<KXMusicPopover>& KXMusicViewController::settingsMenuPopover() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return settingsMenu_->popover();
}

void KXMusicViewController::onDeletePlaylistButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    const auto item = tracks_->playlistItem();
    if (!isPlaylistDetailsViewVisible() || !item) return;
    askToDeletePlaylist(item->playlist()->playlistId());
}

void KXMusicViewController::askToDeletePlaylist(const std::string& playlistId) {
    // Noted before the question is put, because a reload during the modal loop can take the page
    // from the details back to the list.
    const bool fromDetails = isPlaylistDetailsViewVisible();
    platform::ui::Alert alert;
    alert.messageText = platform::localized("Delete Playlist");
    alert.informativeText =
        platform::localized("Are you sure you want to delete this playlist?\nThis action cannot be undone.");
    alert.addButtonWithTitle(platform::localized("OK")).addButtonWithTitle(platform::localized("Cancel"));
    const auto keep = self();  // the modal loop may let the flow drop the page
    const int answer = platform::ui::Backend::current().runModalAlert(alert);
    if (answer != platform::ui::kAlertFirstButtonReturn) return;
    // The answer counts only for the playlist it was asked about, on an open
    // page that shows what it showed when asked (those details, or the list).
    const auto shown = tracks_->playlistItem();
    // Say the question was asked in the details of playlist A, and a reload finds A gone and
    // returns to the list before OK is pressed: the details are no longer visible, same is false
    // and nothing is deleted.
    const bool same = fromDetails
                          ? isPlaylistDetailsViewVisible() && shown && shown->playlist()->playlistId() == playlistId
                          : !isPlaylistDetailsViewVisible();
    if (!isOpen() || !same) return;
    context_->localPlaylistsManager().internalPlaylistsManager().deletePlaylist(playlistId);
    if (fromDetails) showPlaylists();
}

// ---- Loader results ----

void KXMusicViewController::reloadData() {
    // Does nothing before the first opening, when there is no follower, or after a close, when a
    // stopped one may still be held.
    if (isOpen() && follower_) follower_->reload();
}

bool KXMusicViewController::allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower& follower,
                                                                 KXAllPlaylistsInfo&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // Refuses results from a follower that is no longer the current one and results that arrive
    // after the page has closed.
    if (&follower != follower_.get() || !isOpen()) return false;
    ++reloadCount_;
    data_ = follower.loader().currentResult();
    playlists_->setData(data_);
    if (const auto& shown = tracks_->playlistItem(); shown && isPlaylistDetailsViewVisible()) {
        // A reload brings new item objects, so the one on show is found again by its id and
        // swapped. With no result at all the playlist counts as gone and the page returns to the
        // list.
        const auto item = data_ ? data_->itemForPlaylistWithId(shown->playlist()->playlistId()) : nullptr;
        if (item) {
            tracks_->setPlaylistItem(item);
            updateHeaderButton();
        } else {
            showPlaylists();  // the playlist is gone from this computer and the watch
        }
    }
    updateStorageBar();
    updateTransferStatus();
    // The errors the watch gave the sync's tracks arrive with the reload after it.
    if (notice_->isShown()) notice_->setFailedCount(failedTracksOnWatch());
    // The refreshEnded reaction sets this flag and it is cleared below, so the analytics are
    // recorded once per refresh and not on each of the reloads that run during a sync.
    if (refreshHasFinished_) {
        if (data_) KXMusicMainScreenAnalytics::recordPlaylistLoads(*data_, userId());
        if (isPlaylistDetailsViewVisible() && tracks_->playlistItem())
            KXMusicMainScreenAnalytics::recordTrackErrors(*tracks_->playlistItem()->playlist(), userId());
        refreshHasFinished_ = false;
    }
    return true;
}

void KXMusicViewController::allPlaylistsFollowerDidActOnResult(KXAllPlaylistsFollower& follower, KXAllPlaylistsInfo&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    if (&follower != follower_.get() || !isOpen()) return;
    startPendingRefresh();
    // A refresh held back by a sync or a connection error is still pending at this point. The
    // placeholder then waits, since the list may be empty only because that refresh has not run.
    if (pendingRefreshType_ == KXMusicRefreshTypeNone) playlists_->setCanShowPlaceholder(true);
    closeSessionIfIdle();
}

// Once no sync runs and the watch is there.
void KXMusicViewController::startPendingRefresh() {
    if (pendingRefreshType_ == KXMusicRefreshTypeNone || isSyncing()) return;
    if (context_->errorsController().hasConnectionError()) return;
    const auto type = pendingRefreshType_;
    // Cleared before the call, so a callback that comes from inside it finds nothing pending and
    // cannot start a second refresh.
    pendingRefreshType_ = KXMusicRefreshTypeNone;
    context_->refreshManager().refreshWithType(type);
}

void KXMusicViewController::closeSessionIfIdle() {
    if (isRefreshing() || isSyncing() || isLoading()) return;
    // Playlists still to be deleted or uploaded keep the session open for the sync to come.
    // Without data there is no such work to wait for, and the session is closed.
    if (data_) {
        const auto params = data_->syncParams();
        if (!params.toDelete.empty() || !params.toUpload.empty()) return;
    }
    context_->refreshManager().closeSession();
}

// ---- Redraws ----

void KXMusicViewController::updateStorageBar() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    const auto content = KXMusicStorageBarContent::contentForData(data_.get(), context_->playlistsSelection());
    storageBar_->setItems(content.items);
    storageBar_->setTotalSize(content.totalSize);
}

size_t KXMusicViewController::failedTracksOnWatch() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    if (!data_) return 0;
    // The marks and the data may spell an id in another case.
    const auto& ticked = context_->playlistsSelection().selectedPlaylists();
    // Compares each mark in turn because the set is ordered with regard to case: a lookup of
    // "ab12" would miss "AB12".
    const auto isIn = [](const std::set<std::string>& ids, const std::string& id) {
        return std::any_of(ids.begin(), ids.end(),
                           [&](const std::string& mark) { return strcasecmp(mark.c_str(), id.c_str()) == 0; });
    };
    size_t failed = 0;
    // A playlist counts if it is on the watch, is ticked now or was ticked when the last sync
    // began. Each of its tracks then adds 1 for a local error of 2 or more or for a remote error,
    // and a null track adds 0: local errors 0, 1, 2 and 4 without remote errors make 2.
    for (const auto& playlist : data_->allPlaylists())
        if (playlist && (playlist->hasRemoteInstance() || isIn(ticked, playlist->playlistId()) ||
                         isIn(carriedPlaylists_, playlist->playlistId())))
            for (const auto& track : playlist->tracks())
                failed += track && (track->localError() >= 2 || track->hasRemoteError());
    return failed;
}

void KXMusicViewController::updateTransferStatus() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    const auto inputs = KXMusicTransferStatusLine::inputsFromSyncManager(
        context_->playlistsSyncManager(), KXMusicTransferStatusLine::playlistNamesIn(data_), deviceName());
    statusLine_->updateTransferStatus(KXMusicTransferStatusLine::textsForInputs(inputs), inputs.isSyncing);
}

void KXMusicViewController::updateError() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // Passes on only whether the watch is being connected. The panel itself is changed through
    // showError(), which the errorChanged reaction calls.
    errors_->update(watch_->isConnecting());
}

void KXMusicViewController::showError(KXMusicError error, bool animated) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    errors_->show(*errorPanel_, *contentView_, error, deviceName(), animated);
}

std::string KXMusicViewController::deviceName() const {
    return KXMusicTransferStatusLine::deviceNameForTracker(context_->loginManager().musicTracker());
}

// ---- Analytics ----

std::string KXMusicViewController::userId() const { return KXMusicAnalytics::userIdOf(&context_->loginManager()); }

// ---- What the screen hears ----

KXMusicScreenListeners::Reactions KXMusicViewController::reactions() {
    KXMusicScreenListeners::Reactions on;
    // The reactions hold the page by a bare pointer, as the page owns the listeners they are given
    // to. This one and the next act only while the watch keeper runs, which is from pageDidOpen()
    // to pageDidClose().
    on.deviceChanged = [this] {
        if (!watch_->isRunning()) return;
        watch_->startIfNeeded();
        // Set before the reload, because the refresh is started from the follower's answer to it,
        // in startPendingRefresh(). If a sync or a connection error stands in the way, it stays
        // pending for a later result.
        pendingRefreshType_ = KXMusicRefreshTypeFull;
        reloadData();
        updateError();
    };
    on.watchDisconnected = [this] {
        if (!watch_->isRunning()) return;
        watch_->startIfNeeded();
        reloadData();
    };
    // A refresh begun from elsewhere also does the work that was pending, so the page does not
    // start another after it.
    on.refreshBegan = [this] { pendingRefreshType_ = KXMusicRefreshTypeNone; };
    on.refreshEnded = [this] { refreshHasFinished_ = true; };  // the follower reloads
    on.foldersChanged = [this] {
        pendingRefreshType_ = KXMusicRefreshTypeFull;
        reloadData();
    };
    on.syncStarted = [this] {
        // Keeps the ticks as they were when the sync began. A playlist unticked while it is being
        // sent is still counted by failedTracksOnWatch() afterwards.
        carriedPlaylists_ = context_->playlistsSelection().selectedPlaylists();
        notice_->hideNotificationPanel();
        updateTransferStatus();
        updateError();
        redrawTimer_->schedule();
    };
    on.syncFinished = [this](const KXPlaylistsSyncManager::ResultPtr& result) {
        redrawTimer_->unschedule();
        updateTransferStatus();
        updateError();
        // The drawing above is brought up to date in any case, but without a result there is
        // neither a success to announce nor a failure to record.
        if (!result) return;
        if (result->getType() == Music::ServiceResult::SUCCESS) {
            // Counted from the data at hand, so the number may still change: the reload that
            // follows the sync sets it again while the notice is shown.
            notice_->setFailedCount(failedTracksOnWatch());
            notice_->showNotificationPanel(context_->playlistsSyncManager().elapsedTime(), userId());
        } else if (result->getType() == Music::ServiceResult::FAILURE)
            KXMusicAnalytics::record("Dropped Connection", "", "Viewed", userId());
    };
    on.transferProgressed = [this] { updateTransferStatus(); };
    on.errorChanged = [this](KXMusicError error) { showError(error, true); };
    on.playlistPicked = [this](const std::string& playlistId) {
        if (data_) showDetailsForPlaylistItem(data_->itemForPlaylistWithId(playlistId));
    };
    // F2 on a row of a playlist that can be renamed: its details, its name being renamed.
    on.playlistRenameWanted = [this](const std::string& playlistId) {
        const auto item = data_ ? data_->itemForPlaylistWithId(playlistId) : nullptr;
        // The comparison relies on the order of the sync states: Uploading and every state after
        // it rule out renaming.
        if (!item || !isMadeHere(*item) || item->determineSyncState() >= KXPlaylistSyncStateUploading) return;
        // Must come before the edit, which works on the playlist that the tracks controller holds.
        showDetailsForPlaylistItem(item);
        tracks_->actionEditNameButtonClick(nullptr);
    };
    // Delete on a row asks as the delete button does, where the details would show it.
    on.playlistDeleteWanted = [this](const std::string& playlistId) {
        const auto item = data_ ? data_->itemForPlaylistWithId(playlistId) : nullptr;
        if (item && !isPlaylistDetailsViewVisible() && isDeletable(*item)) askToDeletePlaylist(playlistId);
    };
    // The placeholder's "ADD FOLDER": the Advanced Settings sheet over the page's window.
    on.musicSettingsWanted = [this] {
        if (!parentWindow_) return;
        settingsMenu_->close();
        KXMusicSettingsWindowController::showMusicSettingsInWindow(parentWindow_.get(), context_);
    };
    // A tick (or another choice) that did not reach the disk would be lost
    // when the program ends, and an edit of a user-made playlist that could
    // not be saved was not made: the person is told, over the page's window
    // (the settings and the playlists log it).
    on.settingsNotSaved = [this](const platform::Error& error) {
        sayNotSaved(platform::localized("Your music choices could not be saved"), error,
                    platform::localized("They are kept while the program runs and saved with your next change. Make "
                                        "room on the disk, then tick or untick a playlist again."));
    };
    on.playlistNotSaved = [this](const platform::Error& error) {
        sayNotSaved(platform::localized("Your playlist could not be changed"), error,
                    platform::localized("Make room on the disk, then try again."));
    };
    return on;
}

void KXMusicViewController::sayNotSaved(const std::string& title, const platform::Error& error,
                                        const std::string& advice) {
    // A sheet needs a window to hang on, so without one nothing is shown. The answer is ignored
    // because the sheet only informs.
    if (!parentWindow_) return;
    platform::ui::Alert alert;
    alert.messageText = title;
    alert.informativeText = error.message + "\n\n" + advice;
    parentWindow_->beginSheet(alert, [](int) {});
}

// ---- The watch ----

const std::shared_ptr<KXDeviceAutoConnectionController>& KXMusicViewController::autoConnectionController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return watch_->autoConnection();
}

bool KXMusicViewController::isGiveUpTimerRunning() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return watch_->isGiveUpTimerRunning();
}

// ---- Redraw timer ----

bool KXMusicViewController::isSyncUIUpdateScheduled() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // The timer is made in viewDidLoad(), so before that the answer is false and the view is not
    // loaded for it.
    return redrawTimer_ && redrawTimer_->isScheduled();
}

void KXMusicViewController::redrawDuringSync() {
    if (!isOpen()) return;
    // The timer also stops itself here when it finds no sync running, should the syncFinished
    // reaction not have stopped it.
    if (!isSyncing()) {
        redrawTimer_->unschedule();
        return;
    }
    updateStorageBar();
    updateTransferStatus();
    // A reload still under way is left to finish, so a load that takes longer than the timer's
    // interval is not started over at every tick.
    if (!isLoading()) reloadData();
}

// ---- Outlets ----

KXView& KXMusicViewController::contentView() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    // Here and in the outlets below, the comma operator loads the view before the member is
    // dereferenced, because makeView() is what fills these members.
    return loadView(), *contentView_;
}
KXTextField& KXMusicViewController::titleLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *titleLabel_;
}
KXButton& KXMusicViewController::settingsButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *settingsButton_;
}
// This outlet and those after it return parts that makeView() creates in code and not from the
// description; they too are null until the view is loaded.
KXButton& KXMusicViewController::pageBackButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *backButton_;
}
KXMusicStorageBar& KXMusicViewController::storageBar() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *storageBar_;
}
KXMusicTransferStatusLine& KXMusicViewController::transferStatusLine() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *statusLine_;
}
KXMusicTransferCompleteNotice& KXMusicViewController::completionNotice() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *notice_;
}
KXMusicErrorPanel& KXMusicViewController::errorPanel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicViewController");
    return loadView(), *errorPanel_;
}
