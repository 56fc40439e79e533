/*
 * Shows the playlists as a list with a refresh button, a create button, a placeholder for the
 * empty case and a first-use hint. Data comes in through setData(), and updateUI() redraws the
 * header, content, rows and hint from it. The list asks back for its rows through the data source
 * calls, which keep the cells in rows_. Listener calls redraw only the parts they concern. The
 * views must exist before viewDidLoad() lays them out, registers the listeners and draws; setters
 * called earlier just store their values.
 */
#include "desktop/Music/Sources/UI/KXPlaylistsViewController.h"

#include <algorithm>
#include <cstdio>

#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/UI/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/KXMusicControls.h"
#include "desktop/Music/Sources/UI/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr int kHeaderHeight = 48, kFooterHeight = 56;
const char* const kListView = "Playlist List View";

}  // namespace

// ---- The hint's content ----

std::shared_ptr<KXGetStartedPopoverViewController> KXGetStartedPopoverViewController::newInstanceWithModels(
    KXMusicScreenModels models) {
    auto controller = std::make_shared<KXGetStartedPopoverViewController>();
    controller->models_ = std::move(models);
    return controller;
}

std::shared_ptr<KXBaseView> KXGetStartedPopoverViewController::makeView() {
    auto view = KXView::create();
    view->setFrame({0, 0, 260, 96});
    titleLabel_ = makeMusicLabel(KXProximaFontStyleSemibold, 15);
    // The title ends at x = 14 + 200 = 214, clear of the close button at 230.
    titleLabel_->setFrame({14, 12, 200, 22});
    descriptionLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    descriptionLabel_->cell().setWraps(true);
    descriptionLabel_->setFrame({14, 38, 232, 48});
    KXDarkTextStyle().applyToObject(titleLabel_.get());
    KXSecondaryTextStyle().applyToObject(descriptionLabel_.get());
    closeButton_ = makeMusicImageButton("Close");
    closeButton_->setFrame({230, 10, 20, 20});
    // The controller holds the button, so the button gets only a weak reference back; an owning
    // one would keep both alive.
    closeButton_->setTarget(weak_from_this());
    closeButton_->setAction(&KXGetStartedPopoverViewController::onCloseButtonClicked);
    closeButton_->setAccessibility(spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Close Hint")));
    for (const auto& subview :
         std::initializer_list<std::shared_ptr<KXBaseView>>{titleLabel_, descriptionLabel_, closeButton_})
        view->addSubview(subview);
    return view;
}

void KXGetStartedPopoverViewController::viewDidLoad() {
    titleLabel_->setStringValue(platform::localized("Let's Get Started"));
    // Stands in for %@ when there is no login manager, no tracker or an empty version text.
    std::string device = "watch";
    if (models_.loginManager)
        if (const auto tracker = models_.loginManager->musicTracker())
            if (!tracker->getInfo().data.version.empty()) device = tracker->getInfo().data.version;
    const std::string text = KXMusicScreenTexts::withValue(
        platform::localized("Check/uncheck playlists to transfer to %@. Sync will begin automatically."), device);
    descriptionLabel_->setStringValue(text);
}

std::string KXGetStartedPopoverViewController::accessibilityTitle() const {
    return platform::localized("Let's Get Started");
}

void KXGetStartedPopoverViewController::onCloseButtonClicked(KXActionSender*) {
    // Recorded before closing, so that a later updatePlaylistsHint() finds the hint already shown
    // and does not bring it back.
    if (models_.settings) models_.settings->setIsPlaylistsHintShown(true);
    closePopover();
}

// ---- The list ----

std::shared_ptr<KXPlaylistsViewController> KXPlaylistsViewController::newInstanceWithModels(
    KXMusicScreenModels models) {
    return std::shared_ptr<KXPlaylistsViewController>(new KXPlaylistsViewController(std::move(models)));
}

KXPlaylistsViewController::KXPlaylistsViewController(KXMusicScreenModels models) : models_(std::move(models)) {}

// The models' listeners, the popover and the table were each given this object as a raw pointer,
// so each must let go of it here. The popover loses its delegate before detach(), so that closing
// it cannot call into an object being destroyed.
KXPlaylistsViewController::~KXPlaylistsViewController() {
    unregisterListeners();
    if (hintPopover_) {
        hintPopover_->setDelegate(nullptr);
        hintPopover_->detach();
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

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
    table_ = backend.createListView();
    table_->setDataSource(this);
    table_->setDelegate(this);
    // Built here but not attached: updateContentView() adds it to contentView_ when there is
    // nothing to list.
    placeholderView_ = KXView::create();
    placeholderTitleLabel_ = makeMusicLabel(KXProximaFontStyleSemibold, 16);
    placeholderDescriptionLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    placeholderDescriptionLabel_->cell().setWraps(true);
    KXDarkTextStyle().applyToObject(placeholderTitleLabel_.get());
    KXSecondaryTextStyle().applyToObject(placeholderDescriptionLabel_.get());
    placeholderButton_ = makeMusicRoundedButton("", 13, KXMusicPurpleButtonStyle());
    placeholderButton_->setTarget(weak_from_this());
    placeholderButton_->setAction(&KXPlaylistsViewController::onPlaceholderButtonClicked);
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{
             placeholderTitleLabel_, placeholderDescriptionLabel_, placeholderButton_})
        placeholderView_->addSubview(view);
    createPlaylistButton_ = makeMusicRoundedButton(platform::localized("NEW PLAYLIST"), 13, KXMusicPurpleButtonStyle());
    createPlaylistButton_->setTarget(weak_from_this());
    createPlaylistButton_->setAction(&KXPlaylistsViewController::onCreatePlaylistButtonClicked);

    // The table and the spinner come straight from the UI back end and are not KXBaseViews, so
    // they are added through colorView() and placed with setSubviewFrame() in layout().
    tableContainer_->colorView()->addSubview(table_, {});
    contentView_->addSubview(tableContainer_);
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{headerLabel_, refreshButton_,
                                                                               contentView_, createPlaylistButton_})
        root->addSubview(view);
    root->colorView()->addSubview(refreshIndicator_, {});
    return root;
}

void KXPlaylistsViewController::viewDidLoad() {
    headerLabel_->setStringValue(platform::localized("PLAYLISTS"));
    platform::ui::Backend::current().setAccessibility(
        *table_, spokenAs(platform::ui::AccessibleRole::List, platform::localized("Playlists")));
    placeholderTitleLabel_->setStringValue(platform::localized("No Playlists Found"));
    placeholderDescriptionLabel_->setStringValue(
        platform::localized("We didn't find any playlist files in your music folder.\nUse the 'Add Folder' feature to "
                            "find playlists on your computer."));
    placeholderButton_->setTitle(platform::localized("ADD FOLDER"));
    // Comes before updateUI(), because updateContentView() copies contentView_'s frame to the
    // placeholder and new cells are set among frames that are already right.
    layout();
    registerListeners();
    updateUI();
}

// Called only once the views exist, since the listener methods use the table and the header's
// controls without checking them. Each model may be null and is then skipped. registered_ makes a
// second call do nothing and tells unregisterListeners() whether there is anything to undo.
void KXPlaylistsViewController::registerListeners() {
    if (registered_) return;
    registered_ = true;
    if (models_.refreshManager) models_.refreshManager->registerListener(this);
    if (models_.playlistsSelection) models_.playlistsSelection->registerListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->registerListener(this);
    if (models_.errorsController) models_.errorsController->registerListener(this);
}

void KXPlaylistsViewController::unregisterListeners() {
    if (!registered_) return;
    registered_ = false;
    if (models_.refreshManager) models_.refreshManager->unregisterListener(this);
    if (models_.playlistsSelection) models_.playlistsSelection->unregisterListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->unregisterListener(this);
    if (models_.errorsController) models_.errorsController->unregisterListener(this);
}

// A size given before the view is loaded is kept and applied by the layout() call in
// viewDidLoad().
void KXPlaylistsViewController::setSize(platform::ui::Size size) {
    size_ = size;
    if (isViewLoaded()) layout();
}

// Places everything from size_ alone. For 320 by 400 the header label is 320 - 90 = 230 wide, the
// spinner starts at x = 258 and the refresh button at 280, and the content gets 400 - 48 - 56 =
// 296 in height. The max(0, ...) terms keep widths and heights from going negative in a very small
// view.
void KXPlaylistsViewController::layout() {
    const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);
    view()->setFrame({view()->frame().x, view()->frame().y, w, h});
    headerLabel_->setFrame({16, 14, std::max(0, w - 90), 22});
    static_cast<KXView&>(*view()).colorView()->setSubviewFrame(*refreshIndicator_, {w - 62, 16, 16, 16});
    refreshButton_->setFrame({w - 40, 12, 24, 24});
    const int contentHeight = std::max(0, h - kHeaderHeight - kFooterHeight);
    contentView_->setFrame({0, kHeaderHeight, w, contentHeight});
    tableContainer_->setFrame({0, 0, w, contentHeight});
    tableContainer_->colorView()->setSubviewFrame(*table_, {0, 0, w, contentHeight});
    placeholderView_->setFrame({0, 0, w, contentHeight});
    // With a content height of 296 the top is 148 - 90 = 58, which puts the description at 90 and
    // the button at 170 to 204. Below a height of 180 the top stays at 0 and the block is no
    // longer centred.
    const int top = std::max(0, contentHeight / 2 - 90);
    placeholderTitleLabel_->setFrame({24, top, std::max(0, w - 48), 24});
    placeholderDescriptionLabel_->setFrame({24, top + 32, std::max(0, w - 48), 66});
    placeholderButton_->setFrame({(w - 160) / 2, top + 112, 160, 34});
    createPlaylistButton_->setFrame({16, h - kFooterHeight + 12, std::max(0, w - 32), 32});
    // Cells have a fixed width from their creation, so the ones already made must be told the new
    // one; later cells read size_ themselves.
    for (auto& [platformView, row] : rows_) row.view->setWidth(w);
}

// Compares the pointers, not the playlists behind them: a change has to arrive as a new object to
// cause a redraw here. Null is accepted and shows as an empty list.
void KXPlaylistsViewController::setData(KXAllPlaylistsInfoPtr data) {
    if (data == data_) return;
    data_ = std::move(data);
    if (isViewLoaded()) updateUI();
}

// Becoming active drops the selection left from the previous visit, and the cells, which draw the
// selected look themselves, are updated with it. The hint depends on isActive_ too: going inactive
// takes it down.
void KXPlaylistsViewController::setIsActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    if (active && table_) {
        table_->selectRow(std::nullopt);
        updateSelectedLook();
    }
    if (isViewLoaded()) updatePlaylistsHint();
}

void KXPlaylistsViewController::setCanShowPlaceholder(bool can) {
    if (can == canShowPlaceholder_) return;
    canShowPlaceholder_ = can;
    if (isViewLoaded()) updateContentView();
}

// Redraws all parts from data_. The hint comes last because it needs the table's final row count
// and a cell to point at.
void KXPlaylistsViewController::updateUI() {
    updateHeaderView();
    updateContentView();
    const size_t count = data_ ? data_->allPlaylists().size() : 0;
    // With an unchanged number of rows the visible cells are filled again in place, even if other
    // playlists now stand in them; rows without a view are filled when the list asks for them.
    // Going from 12 to 13 playlists changes the count, and only reloadData() makes the list take
    // that in.
    if (table_->numberOfRows() == count) {
        for (const size_t row : table_->rowsWithViews())
            if (auto cell = cellViewForRow(row)) cell->setupWithItem(itemForRow(row));
    } else {
        table_->reloadData();
    }
    updatePlaylistsHint();
}

// One button serves both purposes: while a refresh runs it cancels, otherwise it starts one, so
// its action, image and spoken name must change together. Each place where the refresh or sync
// state changes has to call this again, as the button does not follow the managers by itself.
void KXPlaylistsViewController::updateHeaderView() {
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
        // No new refresh can be started from this button while playlists are being synced; the
        // sync listener calls below redraw the header to enable it again.
        refreshButton_->setEnabled(!(models_.playlistsSyncManager && models_.playlistsSyncManager->isSyncing()));
    }
    refreshButton_->setTarget(weak_from_this());
}

// Chooses between the table, the placeholder and a blank area. The blank area is the case of no
// playlists while the placeholder is not yet allowed: the table is hidden and nothing takes its
// place.
void KXPlaylistsViewController::updateContentView() {
    const bool empty = !data_ || data_->allPlaylists().empty();
    if (canShowPlaceholder_ && empty) {
        // An empty list during a refresh may be about to fill, so what is on screen stays as it
        // is; refreshManagerDidEndRefresh() calls this again to settle it.
        if (models_.refreshManager && models_.refreshManager->isRefreshing()) return;
        if (!isPlaceholderShown()) contentView_->addSubview(placeholderView_);
        placeholderView_->setFrame({0, 0, contentView_->frame().width, contentView_->frame().height});
        tableContainer_->setHidden(true);
        return;
    }
    tableContainer_->setHidden(empty);
    placeholderView_->removeFromSuperview();
}

// Goes from the row to the playlist's id and from there to its item. Null comes back without data
// or for a row past the end, which can happen while the table still counts rows of older data.
std::shared_ptr<KXPlaylistItem> KXPlaylistsViewController::itemForRow(size_t row) {
    if (!data_ || row >= data_->allPlaylists().size()) return nullptr;
    return data_->itemForPlaylistWithId(data_->allPlaylists()[row]->playlistId());
}

// Finds the cell now showing a row, or null when the row has no view. The list must report the row
// as having one, and the entry in rows_ must still be in use, because entries of cells the list
// has let go stay there until the next listViewViewForRow().
std::shared_ptr<KXPlaylistCellView> KXPlaylistsViewController::cellViewForRow(size_t row) const {
    if (!table_) return nullptr;
    const auto shown = table_->rowsWithViews();
    if (std::find(shown.begin(), shown.end(), row) == shown.end()) return nullptr;
    // rows_ holds the cell and the cell its colour view, so a use count above 1 means that
    // somebody else, such as the list, still holds that view.
    for (const auto& [platformView, entry] : rows_)
        if (entry.row == row && entry.view->colorView().use_count() > 1) return entry.view;
    return nullptr;
}

size_t KXPlaylistsViewController::numberOfRowsInListView(platform::ui::ListView& list) {
    if (&list != table_.get() || !data_) return 0;
    return data_->allPlaylists().size();
}

std::shared_ptr<platform::ui::View> KXPlaylistsViewController::listViewViewForRow(
    platform::ui::ListView& list, size_t row, std::shared_ptr<platform::ui::View> reusable) {
    if (&list != table_.get()) return nullptr;
    // Forget the views the list let go of, and any other view of this row.
    std::erase_if(rows_, [&](const auto& entry) {
        // rows_ owns its cells, so without this sweep released ones would pile up. The reusable
        // view is spared even if it is listed for this row, as it is looked up next.
        return entry.second.view->colorView().use_count() == 1 ||
               (entry.second.row == row && entry.first != reusable.get());
    });
    std::shared_ptr<KXPlaylistCellView> cell;
    if (reusable)
        if (const auto it = rows_.find(reusable.get()); it != rows_.end()) cell = it->second.view;
    // Reached when the list offers no view, or one that rows_ does not know.
    if (!cell) {
        cell = KXPlaylistCellView::create(static_cast<int>(size_.width));
        cell->setArtworksProvider(models_.artworksProvider);
    }
    // Written for reused cells as well, because their row changes: a view that showed row 2 and
    // now serves row 9 must be found under 9 from here on.
    rows_[cell->platformView().get()] = {cell, row};
    cell->setupWithItem(itemForRow(row));
    // A reused cell still wears the look of its former row, so the selection is set anew each
    // time.
    cell->setSelected(table_->selectedRow() == row);
    return cell->platformView();
}

void KXPlaylistsViewController::listViewSelectionChanged(platform::ui::ListView& list) {
    if (&list == table_.get()) updateSelectedLook();
}

// Opening a playlist hangs on the click, while a mere change of selection only updates the look.
// The row passed in is ignored: onPlaylistSelected() reads the table's selected row, which must
// therefore be set by the time the click is reported.
void KXPlaylistsViewController::listViewRowClicked(platform::ui::ListView& list, size_t) {
    if (&list == table_.get()) onPlaylistSelected(nullptr);
}

// Space ticks or unticks the row as a click on its check box does.
void KXPlaylistsViewController::listViewRowToggled(platform::ui::ListView& list, size_t row) {
    if (&list != table_.get()) return;
    const auto cell = cellViewForRow(row);
    const auto& box = cell ? cell->statusView()->imageButton() : nullptr;
    // Goes through the check box's own action, so that Space and a click share one path; a
    // disabled or hidden box, or a row without a cell, makes Space do nothing.
    if (box && box->isEnabled() && !box->isHidden()) box->sendAction();
}

void KXPlaylistsViewController::updateSelectedLook() {
    for (const auto& [platformView, entry] : rows_) entry.view->setSelected(table_->selectedRow() == entry.row);
}

// ---- Actions ----

void KXPlaylistsViewController::refreshPlaylists(KXActionSender*) {
    if (models_.refreshManager) models_.refreshManager->refreshWithType(KXMusicRefreshTypeFull);
}

void KXPlaylistsViewController::cancelPlaylistsRefresh(KXActionSender*) {
    if (models_.refreshManager) models_.refreshManager->canceRefresh();
    KXMusicAnalytics::record(kListView, "List Spinner | Cancel", "Tapped", userId());
}

void KXPlaylistsViewController::onPlaylistSelected(KXActionSender*) {
    const auto row = table_->selectedRow();
    // The selected row is checked against data_ because the table's selection may stem from a
    // longer list. The delegate is then given the playlist's id, which stays valid when the order
    // changes, and not the row.
    if (!row || !data_ || *row >= data_->allPlaylists().size() || !delegate_) return;
    delegate_->playlistsViewControllerDidSelectPlaylistWithId(*this, data_->allPlaylists()[*row]->playlistId());
}

void KXPlaylistsViewController::onPlaceholderButtonClicked(KXActionSender*) {
    if (delegate_) delegate_->playlistsViewControllerShowMusicSettings(*this);
}

// Only asks the manager for a playlist with a generated name. Neither data_ nor the table is
// touched here; the new row appears once data containing the playlist is set.
void KXPlaylistsViewController::onCreatePlaylistButtonClicked(KXActionSender*) {
    if (!models_.internalPlaylistsManager) return;
    auto& manager = *models_.internalPlaylistsManager;
    manager.createPlaylist(manager.generatePlaylistName());
}

std::string KXPlaylistsViewController::userId() const { return KXMusicAnalytics::userIdOf(models_.loginManager); }

// ---- Listeners ----

void KXPlaylistsViewController::refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) {
    // Calls from a manager other than the models' own are ignored, here and in the other listener
    // methods.
    if (&manager != models_.refreshManager) return;
    updateHeaderView();
    KXMusicAnalytics::record(kListView, "List Spinner | Start", "Viewed", userId());
}

void KXPlaylistsViewController::refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) {
    if (&manager != models_.refreshManager) return;
    updateHeaderView();
    // Settles the choice that updateContentView() put off while the refresh was running with an
    // empty list.
    updateContentView();
}

void KXPlaylistsViewController::playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& manager) {
    if (&manager == models_.playlistsSyncManager) updateHeaderView();
}

void KXPlaylistsViewController::playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager,
                                                                            const ResultPtr&) {
    if (&manager == models_.playlistsSyncManager) updateHeaderView();
}

void KXPlaylistsViewController::musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) {
    // The call names no playlist, so the whole list is asked for its rows again.
    if (&controller == models_.errorsController) table_->reloadData();
}

void KXPlaylistsViewController::playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection,
                                                                    const std::string& playlistId,
                                                                    KXPlaylistSelectionTrigger trigger,
                                                                    KXPlaylistSelectionState,
                                                                    KXPlaylistSelectionState) {
    if (&selection != models_.playlistsSelection) return;
    // Redraws just the row of the changed playlist. One that is not in data_, or whose row has no
    // view, needs no work: listViewViewForRow() reads its item when the row comes up.
    if (data_) {
        const auto& all = data_->allPlaylists();
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const auto& p) { return p->playlistId() == playlistId; });
        if (it != all.end()) {
            const size_t row = static_cast<size_t>(it - all.begin());
            if (auto cell = cellViewForRow(row)) cell->setupWithItem(itemForRow(row));
        }
    }
    // Once the user has ticked a playlist the hint has served its purpose. Changes with another
    // trigger leave it open.
    if (trigger == KXPlaylistSelectionTriggerUser) closePlaylistsHint();
}

// ---- The hint ----

void KXPlaylistsViewController::updatePlaylistsHint() {
    const bool wanted = models_.settings && !models_.settings->isPlaylistsHintShown() && isActive_ &&
                        table_->numberOfRows() > 0;
    std::shared_ptr<KXPlaylistStatusView> anchor;
    for (size_t row = 0; wanted && row < table_->numberOfRows(); ++row) {
        auto cell = cellViewForRow(row);
        // A row without a cell is tried out with a temporary status view, which is only measured
        // and never shown. That way the list is not scrolled through rows that turn out to have no
        // check box.
        auto status = cell ? cell->statusView() : KXPlaylistStatusView::create();
        if (!cell) status->setupWithItem(itemForRow(row));
        // An empty rectangle means no button in this row. If rows 0 and 1 give empty ones and row
        // 2 does not, the hint goes to row 2.
        if (status->rectForButton() == platform::ui::Rect{}) continue;
        if (!cell) {
            table_->scrollToRow(row);  // the row's own view carries the hint
            cell = cellViewForRow(row);
        }
        // The row may still have no cell after scrolling. The anchor then stays null and the hint
        // is left out until the next update.
        if (cell) anchor = cell->statusView();
        break;
    }
    if (!anchor) {
        if (hintPopover_) hintPopover_->detach();
        return;
    }
    // Made on first need and kept, so later updates attach the same popover again instead of
    // opening a second one.
    if (!hintPopover_) {
        hintPopover_ = KXMusicPopover::create(KXGetStartedPopoverViewController::newInstanceWithModels(models_));
        hintPopover_->setDelegate(this);
    }
    // Below the check box and left of the check boxes' column, pointing up
    // beside the box: above it the hint would lie over the list's header and
    // take the refresh button's clicks, under it the next rows' check boxes'.
    const auto box = anchor->rectForButton();
    // A strip one unit wide, 20 to the left of the box and just as high: a box at x = 30, y = 8
    // with height 16 gives x = 10, y = 8, width 1, height 16.
    const platform::ui::Rect rect{box.x - 20, box.y, 1, box.height};
    KXMusicPopoverSettings settings = KXMusicPopoverSettings::defaultSettings();
    settings.orientation = KXMusicPopoverOrientationBelow;
    settings.arrowPosition = KXMusicPopoverArrowPositionRight;
    settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
    // Also runs when the hint is already open, since the first suitable row may by now have
    // another cell.
    hintPopover_->attachToView(anchor, rect, settings);
}

// Marks the hint as shown even if no popover was ever made, so a user who ticks a playlist
// beforehand will not get it later. The setting is written before detach(), so that an update
// caused by the closing does not open it again.
void KXPlaylistsViewController::closePlaylistsHint() {
    if (models_.settings) models_.settings->setIsPlaylistsHintShown(true);
    if (hintPopover_) hintPopover_->detach();
}
