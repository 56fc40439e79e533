/*
 * Runs the playlists screen: it builds the views, shows the snapshot it is given and turns clicks
 * and keys into calls on the models or the delegate. A new snapshot goes through setData() to
 * updateUI(), which brings the header, content area, table, hint and any waiting focus up to date
 * in that order. Model changes arrive through the listeners, whose reactions redo just the part
 * concerned. State set before the view is loaded is only stored, and viewDidLoad() applies it. The
 * delegate is told of playlists by id, not by row.
 */
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"

#include <algorithm>
#include <cstdio>

#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsHint.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsScreenListeners.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsTable.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

// Heights of the strips above and below the content area. At the default height of 600 they leave
// 600 - 48 - 56 = 496 for the list.
constexpr int kHeaderHeight = 48, kFooterHeight = 56;
const char* const kListView = "Playlist List View";

}  // namespace

// ---- The list ----

std::shared_ptr<KXPlaylistsViewController> KXPlaylistsViewController::newInstanceWithModels(
    KXMusicScreenModels models) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // The constructor is protected, so std::make_shared could not call it. Shared ownership is
    // required, because the buttons get their target from weak_from_this().
    return std::shared_ptr<KXPlaylistsViewController>(new KXPlaylistsViewController(std::move(models)));
}

KXPlaylistsViewController::KXPlaylistsViewController(KXMusicScreenModels models) : models_(std::move(models)) {
    // The reactions capture a plain this and use outlets, table_ and hint_, which are null until
    // makeView() runs. Registration therefore waits for viewDidLoad(), and the destructor
    // unregisters before the members go.
    listeners_ = std::make_unique<KXPlaylistsScreenListeners>(
        models_, KXPlaylistsScreenListeners::Reactions{
                     [this] { updateHeaderView(); },
                     [this] {
                         updateHeaderView();
                         // updateContentView() changes nothing for an empty list while a refresh
                         // runs, so it has to be called again afterwards to bring up the
                         // placeholder.
                         updateContentView();
                     },
                     [this] { updateHeaderView(); }, [this] { table_->list()->reloadData(); },
                     [this](const std::string& playlistId, bool byUser) { playlistDidChange(playlistId, byUser); }});
}

// What it hears stops first; the hint goes before the table it hangs on (the members' order).
KXPlaylistsViewController::~KXPlaylistsViewController() { listeners_->unregisterFromModels(); }

std::shared_ptr<KXBaseView> KXPlaylistsViewController::makeView() {
    auto& backend = platform::ui::Backend::current();
    auto root = KXColoredView::create();
    root->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});
    headerLabel_ = makeMusicLabel(KXProximaFontStyleBold, 13);
    headerLabel_->cell().setTextColor(KXMusicTheme::defaultTheme().trackHeaderTextColor());
    refreshButton_ = makeMusicImageButton();
    refreshIndicator_ = backend.createProgressIndicator();
    refreshIndicator_->setStyle(platform::ui::ProgressStyle::Spinner);
    refreshIndicator_->setHidden(true);
    contentView_ = KXView::create();
    tableContainer_ = KXView::create();
    // The table comes before the hint, which is constructed with a reference to it.
    table_ = std::make_unique<KXPlaylistsTable>(*this, backend.createListView());
    hint_ = std::make_unique<KXPlaylistsHint>(models_, *table_);
    // The placeholder is built here but not added to the content area; updateContentView() adds
    // and removes it as needed.
    placeholderView_ = KXView::create();
    placeholderTitleLabel_ = makeMusicLabel(KXProximaFontStyleSemibold, 16);
    placeholderDescriptionLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    placeholderDescriptionLabel_->cell().setWraps(true);
    KXDarkTextStyle().applyToObject(placeholderTitleLabel_.get());
    KXSecondaryTextStyle().applyToObject(placeholderDescriptionLabel_.get());
    placeholderButton_ = makeMusicRoundedButton("", 13, KXMusicPurpleButtonStyle());
    // The target is a weak pointer, so a button does not keep the controller that owns it alive.
    placeholderButton_->setTarget(weak_from_this());
    placeholderButton_->setAction(&KXPlaylistsViewController::onPlaceholderButtonClicked);
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{
             placeholderTitleLabel_, placeholderDescriptionLabel_, placeholderButton_})
        placeholderView_->addSubview(view);
    createPlaylistButton_ = makeMusicRoundedButton(platform::localized("NEW PLAYLIST"), 13, KXMusicPurpleButtonStyle());
    createPlaylistButton_->setTarget(weak_from_this());
    createPlaylistButton_->setAction(&KXPlaylistsViewController::onCreatePlaylistButtonClicked);

    // The list is a platform view rather than a KXBaseView, so it goes into the container's color
    // view. Its empty frame is filled in by layout().
    tableContainer_->colorView()->addSubview(table_->list(), {});
    contentView_->addSubview(tableContainer_);
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{headerLabel_, refreshButton_,
                                                                               contentView_, createPlaylistButton_})
        root->addSubview(view);
    root->colorView()->addSubview(refreshIndicator_, {});
    return root;
}

void KXPlaylistsViewController::viewDidLoad() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    headerLabel_->setStringValue(platform::localized("PLAYLISTS"));
    platform::ui::Backend::current().setAccessibility(
        *table_->list(), spokenAs(platform::ui::AccessibleRole::List, platform::localized("Playlists")));
    placeholderTitleLabel_->setStringValue(platform::localized("No Playlists Found"));
    placeholderDescriptionLabel_->setStringValue(
        platform::localized("We didn't find any playlist files in your music folder.\nUse the 'Add Folder' feature to "
                            "find playlists on your computer."));
    placeholderButton_->setTitle(platform::localized("ADD FOLDER"));
    layout();
    // From here on reactions may arrive. By now makeView() has created what they touch, and
    // layout() has given it frames.
    listeners_->registerWithModels();
    // Catches up with a snapshot, active state or placeholder setting given before the view was
    // loaded, as those setters skip their view updates until then.
    updateUI();
}

void KXPlaylistsViewController::setSize(platform::ui::Size size) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // The size is kept even without a view, and viewDidLoad() lays out with it later.
    size_ = size;
    if (isViewLoaded()) layout();
}

void KXPlaylistsViewController::layout() {
    const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);
    // Only the size changes; the origin stays where the view's container put it.
    view()->setFrame({view()->frame().x, view()->frame().y, w, h});
    // At the default width of 340 the title spans 16 to 266, the spinner 278 to 294 and the button
    // 300 to 324, so none of them overlap. The clamp keeps the width from going negative in a very
    // narrow window.
    headerLabel_->setFrame({16, 14, std::max(0, w - 90), 22});
    static_cast<KXView&>(*view()).colorView()->setSubviewFrame(*refreshIndicator_, {w - 62, 16, 16, 16});
    refreshButton_->setFrame({w - 40, 12, 24, 24});
    // A window lower than 104 would give a negative height, so it is held at 0.
    const int contentHeight = std::max(0, h - kHeaderHeight - kFooterHeight);
    contentView_->setFrame({0, kHeaderHeight, w, contentHeight});
    tableContainer_->setFrame({0, 0, w, contentHeight});
    tableContainer_->colorView()->setSubviewFrame(*table_->list(), {0, 0, w, contentHeight});
    placeholderView_->setFrame({0, 0, w, contentHeight});
    // Places the placeholder's block around the middle. With a content height of 496, top is 248 -
    // 90 = 158, which puts the title at 158, the description at 190 and the button at 270.
    const int top = std::max(0, contentHeight / 2 - 90);
    placeholderTitleLabel_->setFrame({24, top, std::max(0, w - 48), 24});
    placeholderDescriptionLabel_->setFrame({24, top + 32, std::max(0, w - 48), 66});
    placeholderButton_->setFrame({(w - 160) / 2, top + 112, 160, 34});
    createPlaylistButton_->setFrame({16, h - kFooterHeight + 12, std::max(0, w - 32), 32});
    // Rows do not follow the list's frame by themselves here, so the table passes the width on to
    // each cell it keeps.
    table_->setRowWidth(w);
}

void KXPlaylistsViewController::setData(KXAllPlaylistsInfoPtr data) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // This compares the pointers, not the contents: handing in the same snapshot object again
    // redraws nothing, even if its contents have changed.
    if (data == data_) return;
    data_ = std::move(data);
    if (isViewLoaded()) updateUI();
}

void KXPlaylistsViewController::setIsActive(bool active) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (active == isActive_) return;
    isActive_ = active;
    // A focus request still waiting is dropped on leaving, so a snapshot that comes later does not
    // pull the keyboard to this list.
    if (!active) playlistToFocus_.clear();
    if (active && table_) {
        // The table is null until the view is loaded, hence the test above. The rows' look is then
        // set from the cleared selection.
        table_->list()->selectRow(std::nullopt);
        table_->updateSelectedLook();
    }
    if (isViewLoaded()) hint_->update(isActive_);
}

void KXPlaylistsViewController::setCanShowPlaceholder(bool can) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (can == canShowPlaceholder_) return;
    canShowPlaceholder_ = can;
    if (isViewLoaded()) updateContentView();
}

void KXPlaylistsViewController::updateUI() {
    updateHeaderView();
    updateContentView();
    // The rows come before the hint and the focus, since focusRowOfPlaylist() refuses a row the
    // list does not have yet.
    table_->reloadRows();
    hint_->update(isActive_);
    // The id is cleared only once the focus has succeeded; otherwise it waits for the next update.
    if (!playlistToFocus_.empty() && focusRowOfPlaylist(playlistToFocus_)) playlistToFocus_.clear();
}

void KXPlaylistsViewController::focusPlaylistWithId(const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // Either outcome overwrites the earlier request: success leaves nothing waiting, and failure
    // leaves this id waiting.
    playlistToFocus_ = isViewLoaded() && focusRowOfPlaylist(playlistId) ? std::string() : playlistId;
}

// False while the snapshot does not hold the playlist.
bool KXPlaylistsViewController::focusRowOfPlaylist(const std::string& playlistId) {
    // An inactive list also answers false, so it does not take the keyboard from whatever is in
    // use.
    if (!data_ || !isActive_) return false;
    const auto& all = data_->allPlaylists();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p->playlistId() == playlistId; });
    if (it == all.end()) return false;
    const auto row = static_cast<size_t>(it - all.begin());
    const auto& list = table_->list();
    // The snapshot can be ahead of the list. With 3 rows in the list and the playlist at index 3,
    // the answer is false and the caller keeps the id.
    if (row >= list->numberOfRows()) return false;
    list->selectRow(row);
    list->scrollToRow(row);
    table_->updateSelectedLook();
    platform::ui::Backend::current().focusView(*list);
    return true;
}

void KXPlaylistsViewController::updateHeaderView() {
    // One button serves both states, so its action, image and spoken name change together. Without
    // a refresh manager the screen counts as not refreshing.
    if (models_.refreshManager && models_.refreshManager->isRefreshing()) {
        refreshIndicator_->setHidden(false);
        refreshIndicator_->startAnimation();
        refreshButton_->setAction(&KXPlaylistsViewController::cancelPlaylistsRefresh);
        refreshButton_->setImage(musicImage("NSStopProgressFreestandingTemplate"));
        refreshButton_->setAccessibility(
            spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Cancel Refresh")));
    } else {
        refreshIndicator_->stopAnimation();
        refreshIndicator_->setHidden(true);
        refreshButton_->setAction(&KXPlaylistsViewController::refreshPlaylists);
        refreshButton_->setImage(musicImage("Refresh"));
        refreshButton_->setAccessibility(
            spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Refresh Playlists")));
        // Refreshing is barred while a sync runs, so this method must run again when the sync ends
        // to enable the button. No sync manager counts as no sync.
        refreshButton_->setEnabled(!(models_.playlistsSyncManager && models_.playlistsSyncManager->isSyncing()));
    }
    refreshButton_->setTarget(weak_from_this());
}

void KXPlaylistsViewController::updateContentView() {
    // A null snapshot counts as empty, the same as one without playlists.
    const bool empty = !data_ || data_->allPlaylists().empty();
    if (canShowPlaceholder_ && empty) {
        // Leaves the content area as it was, so the placeholder does not flash up while playlists
        // may still be found.
        if (models_.refreshManager && models_.refreshManager->isRefreshing()) return;
        // Having a superview is what marks the placeholder as shown, so this test keeps it from
        // being added twice.
        if (!isPlaceholderShown()) contentView_->addSubview(placeholderView_);
        placeholderView_->setFrame({0, 0, contentView_->frame().width, contentView_->frame().height});
        tableContainer_->setHidden(true);
        return;
    }
    // If the list is empty but the placeholder is not allowed, both are hidden and the area stays
    // blank.
    tableContainer_->setHidden(empty);
    placeholderView_->removeFromSuperview();
}

const std::shared_ptr<platform::ui::ListView>& KXPlaylistsViewController::playlistsTable() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // The method returns a reference, so it needs a lasting empty pointer to refer to before the
    // table exists; a plain nullptr in the conditional would make it refer to a temporary.
    static const std::shared_ptr<platform::ui::ListView> none;
    return table_ ? table_->list() : none;
}

std::shared_ptr<KXPlaylistCellView> KXPlaylistsViewController::cellViewForRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    return table_ ? table_->cellViewForRow(row) : nullptr;
}

const std::shared_ptr<KXMusicPopover>& KXPlaylistsViewController::playlistsHintPopover() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    static const std::shared_ptr<KXMusicPopover> none;
    return hint_ ? hint_->popover() : none;
}

// ---- Actions ----

void KXPlaylistsViewController::refreshPlaylists(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (models_.refreshManager) models_.refreshManager->refreshWithType(KXMusicRefreshTypeFull);
}

void KXPlaylistsViewController::cancelPlaylistsRefresh(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (models_.refreshManager) models_.refreshManager->canceRefresh();
    // The event is recorded even without a refresh manager. The button itself changes back when a
    // reaction next calls updateHeaderView().
    KXMusicAnalytics::record(kListView, "List Spinner | Cancel", "Tapped",
                             KXMusicAnalytics::userIdOf(models_.loginManager));
}

void KXPlaylistsViewController::onPlaylistSelected(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // The row comes from the list's selection and the sender is ignored, which lets the table call
    // this with null.
    const auto row = table_->list()->selectedRow();
    if (!row || !data_ || *row >= data_->allPlaylists().size() || !delegate_) return;
    delegate_->playlistsViewControllerDidSelectPlaylistWithId(*this, data_->allPlaylists()[*row]->playlistId());
}

void KXPlaylistsViewController::renamePlaylistAtRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // Uses the row passed in, not the selection. A row the snapshot no longer has, or a missing
    // delegate, makes the key do nothing.
    if (data_ && row < data_->allPlaylists().size() && delegate_)
        delegate_->playlistsViewControllerRenamePlaylistWithId(*this, data_->allPlaylists()[row]->playlistId());
}

void KXPlaylistsViewController::deletePlaylistAtRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    // Nothing is removed here; the delegate gets the id and decides what follows.
    if (data_ && row < data_->allPlaylists().size() && delegate_)
        delegate_->playlistsViewControllerDeletePlaylistWithId(*this, data_->allPlaylists()[row]->playlistId());
}

void KXPlaylistsViewController::onPlaceholderButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (delegate_) delegate_->playlistsViewControllerShowMusicSettings(*this);
}

void KXPlaylistsViewController::onCreatePlaylistButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsViewController");
    if (!models_.internalPlaylistsManager) return;
    auto& manager = *models_.internalPlaylistsManager;
    // The keyboard goes on to the new row once the list shows it.
    if (const auto made = manager.createPlaylist(manager.generatePlaylistName())) focusPlaylistWithId(made->getId());
}

// ---- What the list hears ----

// A tick or untick redraws that playlist's row; one by the person puts the hint away for good.
void KXPlaylistsViewController::playlistDidChange(const std::string& playlistId, bool byUser) {
    if (data_) {
        const auto& all = data_->allPlaylists();
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const auto& p) { return p->playlistId() == playlistId; });
        // A playlist missing from the snapshot is skipped, and so is a row out of sight:
        // refreshRow() finds no cell for it, and the list gets current content when it next asks
        // for that row.
        if (it != all.end()) table_->refreshRow(static_cast<size_t>(it - all.begin()));
    }
    // This stands outside the snapshot test, so a tick by the person closes the hint even if the
    // playlist's row was not found.
    if (byUser) hint_->close();
}
