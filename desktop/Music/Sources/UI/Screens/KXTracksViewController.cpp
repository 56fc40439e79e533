/*
 * Shows one playlist with its tracks and turns clicks, typing, drags and chosen files into calls
 * on the internal playlists manager. setPlaylistItem() swaps the row model, moves the listener
 * registrations to it and redraws through updateView(), which does nothing until the view is
 * loaded. Removing, moving and renaming ask canEditPlaylist() first, then pass the playlist id to
 * the manager; the track list itself is not changed here, and the redraw comes through the
 * reactions given to the listeners. Cell values and hover images are worked out on demand from the
 * item, the progress cell's keys, the highlighted row and the adding flag, so those fields must be
 * up to date before the rows are reloaded.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicUIHelper.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksFileDrop.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksScreenListeners.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksStatusPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksTable.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr int kHeaderHeight = 100, kAddBarHeight = 44, kEditButtonWidth = 20, kTitleLeading = 8, kNameFrameWidth = 2;

// An empty text counts as blank too, as all_of is true for an empty range. The character is taken
// as unsigned because isspace is undefined for negative values, which bytes of UTF-8 text can have
// in a plain char.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Playlist ids are compared without regard to case. No item, or an item without a playlist,
// matches no id, so a late callback can ask this before it touches the screen.
bool showsPlaylist(const std::shared_ptr<KXPlaylistItem>& item, const std::string& id) {
    return item && item->playlist() && strcasecmp(id.c_str(), item->playlist()->playlistId().c_str()) == 0;
}

// The order of the checks is the priority: a local error hides a remote one, and either hides the
// sync status. The item must have a playlist; uiStatusForTrack() makes sure of that before it
// calls this.
KXTrackUIStatus statusOf(const KXPlaylistItem& item, const KXPlaylistsSelection* selection,
                         const KXUniversalTrack& track) {
    // Local error values 0 and 1 are not shown as errors and go on to the checks below.
    if (track.localError() >= 2)
        return KXTrackUIStatus::statusWithIconText(KXTrackStatusIconError,
                                                   KXMusicUIHelper::errorTextForLocalTrack(track));
    const auto& playlist = item.playlist();
    const auto& operation = playlist->syncOperation();
    // A remote error is held back only while the playlist is syncing and its operation still has
    // this track waiting, since the track's turn is yet to come. Once the track no longer waits,
    // or no operation exists, the error shows.
    if (track.hasRemoteError() &&
        (!playlist->isSyncing() || !operation || !operation->isTrackWaitingForSync(track.trackId())))
        return KXTrackUIStatus::statusWithIconText(KXTrackStatusIconError,
                                                   KXMusicUIHelper::errorTextForRemoteTrackError(track.remoteError()));
    switch (track.syncStatus()) {
        case Music::SyncStatus::IN_SYNC:
        case Music::SyncStatus::TO_DELETE: return KXTrackUIStatus::statusWithIcon(KXTrackStatusIconSynced);
        case Music::SyncStatus::TO_UPLOAD:
            // A track still to be uploaded gets no icon while its playlist is not selected, or
            // when there is no selection model. In a selected playlist it falls through and reads
            // "New Song", like a track to update.
            if (!selection || !selection->isPlaylistSelected(playlist->playlistId()))
                return KXTrackUIStatus::statusWithIcon(KXTrackStatusIconNone);
            [[fallthrough]];
        case Music::SyncStatus::TO_UPDATE:
            return KXTrackUIStatus::statusWithIconText(KXTrackStatusIconEnabled, platform::localized("New Song"));
        // A sync status not named above shows the error icon without a text.
        default: return KXTrackUIStatus::statusWithIcon(KXTrackStatusIconError);
    }
}

}  // namespace

const std::vector<std::string>& KXTracksViewController::addableFileTypes() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // Each type stands in lower and in upper case because the chooser's patterns are built from
    // these strings as they are; a mixed spelling such as "Mp3" is not in the list.
    static const std::vector<std::string> types = {"mp2", "MP2", "mp3", "MP3", "ac3", "AC3", "aac",
                                                   "AAC", "m4a", "M4A", "m4p", "M4P", "wav", "WAV"};
    return types;
}

std::shared_ptr<KXTracksViewController> KXTracksViewController::newInstanceWithModels(KXMusicScreenModels models) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // The constructor is protected, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr from the start, as makeView() relies on shared_from_this() and weak_from_this().
    return std::shared_ptr<KXTracksViewController>(new KXTracksViewController(std::move(models)));
}

KXTracksViewController::KXTracksViewController(KXMusicScreenModels models)
    : models_(std::move(models)),
      progressCell_(std::make_unique<KXProgressCell>()),
      statusPopover_(std::make_unique<KXTracksStatusPopover>()),
      fileDrop_(std::make_unique<KXTracksFileDrop>(*this)) {
    progressCell_->setEnabled(false);
    // The reactions capture a plain this, so the listeners must stop before the controller goes,
    // which the destructor sees to. They are built from the member models_, as the parameter has
    // already been moved from. Nothing is registered yet; setPlaylistItem() does that once there
    // is an item.
    listeners_ = std::make_unique<KXTracksScreenListeners>(
        models_, KXTracksScreenListeners::Reactions{
                     [this] { return item_; }, [this] { updateView(); }, [this] { updatePlaylistDetails(); },
                     [this](const std::string& playlistId, bool adding) { setAddingTracksLater(playlistId, adding); }});
}

// What it hears stops first; the parts go after (the table, the status pop-over).
KXTracksViewController::~KXTracksViewController() { listeners_->unregisterFromModels(); }

// ---- Loading the view ----

std::shared_ptr<KXBaseView> KXTracksViewController::makeView() {
    auto& backend = platform::ui::Backend::current();
    auto root = KXColoredView::create();
    root->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});
    headerView_ = KXView::create();
    headerTitle_ = KXEditTrackNameField::create();
    headerTitle_->cell().setFont(KXFontHelper::brandFontOrStandIn(KXProximaFontStyleSemibold, 22));
    KXDarkTextStyle().applyToObject(headerTitle_.get());
    // The null sender is fine here, as actionHeaderTitle() does not use its argument.
    headerTitle_->setActionHandler([this](KXTextField&) { actionHeaderTitle(nullptr); });
    headerTitle_->setMouseDownHandler([this](KXTextField&) { return mouseDownOnHeaderTitle(); });
    // The field being typed in shows where it is: a grey frame (5.4:1 on the white).
    nameFrame_ = KXColoredView::create();
    nameFrame_->setBackgroundColor(KXMusicTheme::defaultTheme().secondaryTextColor());
    auto nameFill = KXColoredView::create();
    nameFill->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});
    // Only the offset matters for now; layout() gives the fill its size. It finds the fill as the
    // first subview of the frame, so nothing may be added to nameFrame_ before it.
    nameFill->setFrame({kNameFrameWidth, kNameFrameWidth, 0, 0});
    nameFrame_->addSubview(nameFill);
    nameFrame_->setHidden(true);
    headerTitle_->setEditingHandler([this](bool editing) { nameFrame_->setHidden(!editing); });
    // A cancelled edit does not go through actionHeaderTitle(), so nothing is renamed; only the
    // keyboard focus is moved.
    headerTitle_->setCancelHandler([this] { focusRenameButton(); });
    headerTitle_->setAccessibility(
        spokenAs(platform::ui::AccessibleRole::TextEntry, platform::localized("Playlist name")));
    headerInfo_ = makeMusicLabel(KXProximaFontStyleRegular, 13);
    KXTurquoiseTextStyle().applyToObject(headerInfo_.get());
    headerStatus_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    statusView_ = KXPlaylistStatusView::create();
    editNameButton_ = makeMusicImageButton("EditName");
    // The target is handed over as a weak pointer: the controller owns the button, and a strong
    // pointer back would keep both alive for good.
    editNameButton_->setTarget(weak_from_this());
    editNameButton_->setAction(&KXTracksViewController::actionEditNameButtonClick);
    editNameButton_->setAccessibility(
        spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Rename Playlist")));
    // The grey frame is added before the title so that it lies behind the text field it surrounds.
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{
             nameFrame_, headerTitle_, headerInfo_, headerStatus_, statusView_, editNameButton_})
        headerView_->addSubview(view);

    addTracksView_ = KXView::create();
    addTracksButton_ = makeMusicRoundedButton(platform::localized("ADD SONGS"), 12, KXMusicTurquoiseButtonStyle());
    addTracksButton_->setTarget(weak_from_this());
    addTracksButton_->setAction(&KXTracksViewController::actionAddTracksButtonClick);
    progressIndicator_ = backend.createProgressIndicator();
    progressIndicator_->setStyle(platform::ui::ProgressStyle::Spinner);
    progressIndicator_->setHidden(true);
    addTracksView_->addSubview(addTracksButton_);
    addTracksView_->colorView()->addSubview(progressIndicator_, {170, 14, 16, 16});

    tableContainer_ = KXView::create();
    // The table works on references to this controller, the progress cell and the drop helper. In
    // the class table_ is declared after those two members, so it is destroyed before them; keep
    // that order. Until this line has run table_ is null, which is why the methods callable before
    // loading test it.
    table_ = std::make_unique<KXTracksTable>(*this, *progressCell_, *fileDrop_, backend.createListView());
    // Selection stays off until updateInternalPlaylistViews() decides it for the playlist shown.
    table_->list()->setAllowsSelection(false);
    tableContainer_->colorView()->addSubview(table_->list(), {});

    // The header first, the add bar slides under it when hidden.
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{
             addTracksView_, columnLayout_.titlesView(), tableContainer_, headerView_})
        root->addSubview(view);
    // This shared_ptr points at the drop helper but shares ownership of the controller. Whoever
    // holds it keeps the controller alive, and with it the helper that fileDrop_ owns.
    root->setDragDelegate(std::shared_ptr<KXDraggingDestination>(shared_from_this(), fileDrop_.get()));
    return root;
}

void KXTracksViewController::viewDidLoad() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    KXViewControllerWithNavigation::viewDidLoad();
    highlightedStatusRow_ = highlightedTableRow_ = -1;
    // An item set before the view was loaded has not been drawn yet, because updateView() returned
    // early then; this draws it.
    updateView();
}

// The columns share the new width at once, in the header and in every row in sight.
void KXTracksViewController::setSize(platform::ui::Size size) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    size_ = size;
    // Before loading, the size is only remembered; the first updateView() then fits the columns
    // and lays out with it.
    if (!isViewLoaded()) return;
    columnLayout_.setWidth(static_cast<int>(size_.width));
    layout();
    table_->refreshRowsInSight();
}

void KXTracksViewController::layout() {
    const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);
    view()->setFrame({view()->frame().x, view()->frame().y, w, h});
    headerView_->setFrame({0, 0, w, kHeaderHeight});
    const int statusX = w - 20 - KXPlaylistStatusView::kWidth;
    editNameButton_->setFrame({editNameLeading_, 20, kEditButtonWidth, 20});
    // The title follows the edit button's leading edge. With the button shown at 20 it starts at
    // 20 + 20 + 8 = 48.
    const int titleX = editNameLeading_ + kEditButtonWidth + kTitleLeading;
    headerTitle_->setFrame({titleX, 14, std::max(0, statusX - titleX - 12), 32});
    const auto title = headerTitle_->frame();
    // The frame reaches 5 beyond the title on the left and right and 2 above and below. For a
    // title 300 wide the frame is 310 and the white fill 306, which leaves a grey border of 2 on
    // both sides.
    const int inset = kNameFrameWidth + 3;
    nameFrame_->setFrame(
        {title.x - inset, title.y - kNameFrameWidth, title.width + 2 * inset, title.height + 2 * kNameFrameWidth});
    nameFrame_->subviews().front()->setFrame(
        {kNameFrameWidth, kNameFrameWidth, title.width + 2 * (inset - kNameFrameWidth), title.height});
    // Starting at 20 with a width of statusX - 32, the line ends 12 before the status view, as the
    // title does. The max() keeps the width from going negative in a narrow window.
    headerInfo_->setFrame({20, 50, std::max(0, statusX - 32), 20});
    headerStatus_->setFrame({20, 72, std::max(0, statusX - 32), 18});
    statusView_->setFrame({statusX, 18, KXPlaylistStatusView::kWidth, KXPlaylistStatusView::kHeight});
    // With the add bar shown, addTracksTop_ is 0: the bar starts at 100 and the column titles at
    // 144. Hidden, it is -44: the bar moves to 56, behind the header, and the titles go up to 100,
    // right under the header.
    const int barY = kHeaderHeight + addTracksTop_;
    addTracksView_->setFrame({0, barY, w, kAddBarHeight});
    addTracksButton_->setFrame({20, 6, 140, 32});
    const int columnsY = barY + kAddBarHeight;
    columnLayout_.layOutTitles(columnsY, w);
    const int tableY = columnsY + KXTracksColumnLayout::kTitlesHeight;
    tableContainer_->setFrame({0, tableY, w, std::max(0, h - tableY)});
    tableContainer_->colorView()->setSubviewFrame(*table_->list(), {0, 0, w, std::max(0, h - tableY)});
}

// ---- The playlist shown ----

void KXTracksViewController::setPlaylistItem(std::shared_ptr<KXPlaylistItem> item) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // This compares the objects, not the ids: a new item for the same playlist still goes through
    // all the steps below.
    if (item == item_) return;
    // The listeners reach the item through item_, so they are taken off while the old item is
    // still in place and registered again only after the new one is set.
    listeners_->unregisterFromModels();
    const auto idOf = [](const std::shared_ptr<KXPlaylistItem>& of) {
        return of && of->playlist() ? of->playlist()->playlistId() : std::string();
    };
    // The track picked by the keyboard stays picked only in a new picture of the same playlist.
    if (table_ && idOf(item) != idOf(item_)) table_->list()->selectRow(std::nullopt);
    // The ids must be compared before this line, as the move leaves the parameter empty.
    item_ = std::move(item);
    // The adding flag belongs to the playlist shown, so it is read afresh from the manager; a
    // status other than 0 means that tracks are still being added to it.
    addingTracks_ = item_ && models_.internalPlaylistsManager &&
                    models_.internalPlaylistsManager->statusForPlaylist(item_->playlist()->playlistId()) != 0;
    // An edit left open would make updatePlaylistDetails() keep the text in the field, and the new
    // playlist would show under the old one's name.
    if (headerTitle_ && headerTitle_->isEditing()) headerTitle_->endEditing();
    highlightedStatusRow_ = highlightedTableRow_ = -1;
    editControlsRow_.reset();
    if (item_) listeners_->registerWithModels();
    updateView();
}

const std::vector<KXUniversalTrackPtr>& KXTracksViewController::tracks() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // The empty list is static because a reference is returned. A reference into a playlist is
    // valid only as long as that playlist's list, so callers should not keep it across a change of
    // item.
    static const std::vector<KXUniversalTrackPtr> none;
    return item_ && item_->playlist() ? item_->playlist()->tracks() : none;
}

bool KXTracksViewController::isInternalPlaylist() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (!item_ || !item_->playlist()) return false;
    const auto local = item_->playlist()->mergedPlaylist()->getLocalPlaylist();
    return local && local->getDescription().sourceType == Music::INTERNAL_SOURCE;
}

bool KXTracksViewController::canEditPlaylist() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // isInternalPlaylist() has to come first: it proves that item_ is set before the sync state is
    // asked for.
    return isInternalPlaylist() && !addingTracks_ && item_->determineSyncState() < KXPlaylistSyncStateUploading;
}

// ---- Drawing ----

void KXTracksViewController::updateView() {
    if (!isViewLoaded()) return;
    // The progress cell is brought up to date before the rows reload, because the status column
    // reads its keys. Likewise the durations are fitted before layout() places the column titles.
    updateProgressCell();
    columnLayout_.fitDurations(tracks(), static_cast<int>(size_.width));
    layout();
    table_->reloadRows();
    updatePlaylistDetails();
    statusView_->setupWithItem(item_);
    updateInternalPlaylistViews();
}

void KXTracksViewController::updatePlaylistDetails() {
    if (!isViewLoaded()) return;
    if (!item_ || !item_->playlist()) {
        headerTitle_->setStringValue("");
        headerInfo_->setStringValue("");
        headerStatus_->setStringValue("");
        headerStatus_->setHidden(true);
        return;
    }
    const auto& playlist = item_->playlist();
    // A redraw can arrive while the person is typing a new name; the typed text must not be
    // overwritten.
    if (!headerTitle_->isEditing()) headerTitle_->setStringValue(playlist->name());
    platform::ui::Backend::current().setAccessibility(*table_->list(),
                                                      spokenAs(platform::ui::AccessibleRole::List, playlist->name()));
    headerInfo_->setStringValue(playlist->makeFullInfo());
    const auto& theme = KXMusicTheme::defaultTheme();
    // An error text wins over the extra status and is shown in pink. If there is neither, the line
    // is hidden.
    std::optional<std::string> text = playlist->makeErrorText();
    std::optional<platform::ui::Color> color = theme.pinkTextColor();
    if (!text) {
        const auto extra = item_->determineExtraStatus();
        text = KXPlaylistItem::makeTextForExtraStatus(extra);
        color = theme.textColorForPlaylistExtraStatus(extra);
    }
    headerStatus_->setStringValue(text.value_or(""));
    headerStatus_->cell().setTextColor(color);
    headerStatus_->setHidden(!text);
}

void KXTracksViewController::updateInternalPlaylistViews() {
    const bool internal = isInternalPlaylist();
    addTracksTop_ = internal ? 0 : -kAddBarHeight;
    addTracksView_->setHidden(!internal);
    const auto& table = table_->list();
    if (addingTracks_) {
        statusView_->setEnabled(false);
        addTracksButton_->setEnabled(false);
        progressIndicator_->setHidden(false);
        progressIndicator_->startAnimation();
    } else {
        statusView_->setEnabled(true);
        progressIndicator_->stopAnimation();
        progressIndicator_->setHidden(true);
        const auto state = item_ ? item_->determineSyncState() : KXPlaylistSyncStateNone;
        // The button is off from Uploading up to and including WaitingForRemoval, and on for the
        // states below and above that range. Without an item it is off.
        addTracksButton_->setEnabled(
            item_ && (state < KXPlaylistSyncStateUploading || state > KXPlaylistSyncStateWaitingForRemoval));
    }
    // The wish to focus the button survives redraws until the button is enabled and visible, which
    // is after the adding has ended. It is cleared before use so that later redraws do not pull
    // the keyboard away again.
    if (focusAddTracksButton_ && addTracksButton_->isEnabled() && !addTracksView_->isHidden()) {
        focusAddTracksButton_ = false;
        platform::ui::Backend::current().focusView(*addTracksButton_->platformView());
    }
    const bool editable = canEditPlaylist();
    editNameButton_->setHidden(!editable);
    // Without the button the leading edge becomes 20 - 20 - 8 = -8, so layout() puts the title at
    // -8 + 20 + 8 = 20, in line with the texts below it.
    editNameLeading_ = editable ? 20 : 20 - kEditButtonWidth - kTitleLeading;
    table->setRowsMovable(editable);
    table->setAcceptsFileDrops(editable);
    // The keyboard walks the tracks of every playlist (a screen reader hears
    // each); in one that can be edited it picks the track its keys remove or move.
    table->setAllowsSelection(!addingTracks_);
    // The add bar's top and the button's leading edge may have changed above, so the layout that
    // updateView() made earlier is done again.
    layout();
}

void KXTracksViewController::updateProgressCell() {
    const auto operation = item_ && item_->playlist() ? item_->playlist()->syncOperation() : nullptr;
    const auto current = operation ? operation->currentTrackId() : std::nullopt;
    // With no track in transfer, no row may keep a spinner.
    if (!current) return progressCell_->clearProgressIndicators();
    // The loop runs over a copy of the keys, as removing an indicator changes the set. Afterwards
    // the current track's key is the only one left.
    for (const auto& key : std::set<std::string>(progressCell_->keys()))
        if (key != *current) progressCell_->removeProgressIndicatorForKey(key);
    progressCell_->addProgressIndicatorForKey(current);
}

// ---- Cells ----

std::optional<std::string> KXTracksViewController::objectValueForColumnRow(const std::string& column,
                                                                           size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    const auto& all = tracks();
    // A row past the end, as can be asked for after the list has shrunk, shows nothing.
    if (row >= all.size() || !all[row]) return std::nullopt;
    const auto& track = *all[row];
    if (column == "song") return track.title();
    if (column == "artist") return track.artist();
    if (column == "album") return track.album();
    if (column == "duration") return KXMusicUIHelper::durationTextForTrack(all[row]);
    if (column == "status") {
        // A spinner takes the place of the status icon. The value is then the track id, not an
        // image name, and the progress cell's keys tell the two apart.
        if (progressCell_->keys().count(track.trackId())) return track.trackId();
        const auto status = uiStatusForTrack(all[row]);
        return status ? status->imageName() : std::nullopt;
    }
    const bool hovered = canEditPlaylist() && highlightedTableRow_ == static_cast<int>(row);
    if (column == "moveArrows" && hovered) {
        // The arrows point to where the row can go: of three tracks, row 0 shows "arrow_down", row
        // 1 "arrows" and row 2 "arrow_up".
        if (row == 0) return std::string("arrow_down");
        return std::string(row + 1 == all.size() ? "arrow_up" : "arrows");
    }
    if (column == "removeTrack" && hovered) return std::string("Close");
    return std::nullopt;
}

std::optional<KXTrackUIStatus> KXTracksViewController::uiStatusForTrack(const KXUniversalTrackPtr& track) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (!track || !item_ || !item_->playlist()) return std::nullopt;
    auto status = statusOf(*item_, models_.playlistsSelection, *track);
    // The "none" icon is turned into no status at all, so callers have one case to test for.
    if (status.icon == KXTrackStatusIconNone) return std::nullopt;
    return status;
}

std::string KXTracksViewController::sendingText() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    const auto& all = tracks();
    const auto operation = item_ && item_->playlist() ? item_->playlist()->syncOperation() : nullptr;
    // The current track is not counted as waiting, even if the operation still lists it. With 10
    // tracks of which 4 wait, one of them current, waiting is 3 and the text is made for position
    // 7 of 10. Without an operation the position equals the count.
    size_t waiting = 0;
    for (const auto& track : all)
        if (track && operation && operation->isTrackWaitingForSync(track->trackId()) &&
            track->trackId() != operation->currentTrackId())
            ++waiting;
    return KXMusicUIHelper::sendingTextForPosition(all.size() - waiting, all.size());
}

// ---- Rows ----

const std::shared_ptr<platform::ui::ListView>& KXTracksViewController::tracksTable() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    static const std::shared_ptr<platform::ui::ListView> none;
    return table_ ? table_->list() : none;
}

std::shared_ptr<KXTrackRowView> KXTracksViewController::rowViewForRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return table_ ? table_->rowViewForRow(row) : nullptr;
}

// ---- Mouse ----

void KXTracksViewController::mouseEnteredStatusCell(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    highlightedStatusRow_ = static_cast<int>(row);
    statusPopover_->update(*this);
}

void KXTracksViewController::mouseExitedStatusCell() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    highlightedStatusRow_ = -1;
    statusPopover_->update(*this);
}

void KXTracksViewController::mouseOverTableRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // Both fields must match before the redraw is skipped: after the mouse left the table
    // editControlsRow_ still names the row, but the highlight is -1 and has to be set again.
    if (highlightedTableRow_ == static_cast<int>(row) && editControlsRow_ == row) return;
    highlightedTableRow_ = static_cast<int>(row);
    const auto previous = editControlsRow_;
    editControlsRow_ = row;
    // Going from row 2 to row 5 redraws 2, which loses its images, and 5, which gains them. Coming
    // back to the same row redraws it once.
    if (previous != row) table_->refreshRow(previous);
    table_->refreshRow(row);
}

void KXTracksViewController::mouseExitedTable() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    // editControlsRow_ is kept on purpose, so that the next mouseOverTableRow() knows which row to
    // redraw.
    highlightedTableRow_ = -1;
}

const std::shared_ptr<KXMusicPopover>& KXTracksViewController::popover() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return statusPopover_->popover();
}

const std::shared_ptr<KXTrackStatusPopoverViewController>& KXTracksViewController::popoverController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return statusPopover_->controller();
}

// ---- Actions ----

void KXTracksViewController::actionOnTableClick(size_t row, const std::optional<std::string>& column) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (!column) return;
    if (*column == "status") {
        // A click on the status cell does the same as resting the mouse on it.
        highlightedStatusRow_ = static_cast<int>(row);
        statusPopover_->update(*this);
        return;
    }
    // The row and the right to edit are checked at the time of the click, as either may have
    // changed since the row was drawn.
    if (*column != "removeTrack" || row >= tracks().size() || !canEditPlaylist() || !models_.internalPlaylistsManager)
        return;
    models_.internalPlaylistsManager->deleteTrackFromPlaylist(item_->playlist()->playlistId(),
                                                              tracks()[row]->localFilePath());
}

// The songs chosen go to the playlist shown when the chooser opened, whatever
// the page shows when it closes.
void KXTracksViewController::actionAddTracksButtonClick(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (!item_ || !item_->playlist()) return;
    if (!fileChooser_) fileChooser_ = platform::ui::Backend::current().createFileChooser();
    platform::ui::FileChooserOptions options;
    options.mode = platform::ui::FileChooserMode::Files;
    options.allowsMultiple = true;
    options.title = platform::localized("Add Songs");
    for (const auto& type : addableFileTypes()) options.patterns.push_back("*." + type);
    options.patternsName = platform::localized("Audio files");
    // The chooser's callback may run after the page is gone, so it holds the controller weakly and
    // gives up if it no longer exists.
    std::weak_ptr<KXTracksViewController> weak = std::static_pointer_cast<KXTracksViewController>(shared_from_this());
    const std::string playlistId = item_->playlist()->playlistId();
    const auto parent = parentWindow_.lock();
    fileChooser_->run(options, parent.get(), [weak, playlistId](std::vector<std::string> paths) {
        auto self = weak.lock();
        if (!self) return;
        auto* manager = self->models_.internalPlaylistsManager;
        // An empty list of paths adds nothing, but the steps below still run, so the keyboard
        // returns to the button in that case too.
        if (!paths.empty() && manager) manager->addTracksToPlaylist(playlistId, paths);
        // If another playlist is on the page by now, the songs have still gone to the right one;
        // only the screen is left alone.
        if (!showsPlaylist(self->item_, playlistId)) return;
        // The keyboard goes back to the button once it takes keys again, after the adding.
        self->focusAddTracksButton_ = true;
        // The status is read right after the call, so this redraw already shows the spinner and
        // the disabled button if the adding has begun.
        self->addingTracks_ = manager && manager->statusForPlaylist(playlistId) != 0;
        self->updateView();
    });
}

void KXTracksViewController::actionEditNameButtonClick(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    mouseDownOnHeaderTitle();
}

bool KXTracksViewController::mouseDownOnHeaderTitle() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (!canEditPlaylist()) return false;
    headerTitle_->startEditing();
    platform::ui::Backend::current().focusView(*headerTitle_->platformView());
    return true;
}

void KXTracksViewController::actionHeaderTitle(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    const std::string text = headerTitle_->stringValue();
    // The right to edit is asked again because a sync or an adding of tracks may have begun while
    // the name was typed. If it is gone, or the name is blank, such as three spaces, the field
    // goes back to the playlist's present name.
    const bool rename = !isBlank(text) && canEditPlaylist() && models_.internalPlaylistsManager;
    if (rename)
        models_.internalPlaylistsManager->renamePlaylist(item_->playlist()->playlistId(), text);
    else if (item_ && item_->playlist())
        headerTitle_->setStringValue(item_->playlist()->name());
    // The edit ends after the text has been read and the name settled; the rename button takes the
    // keyboard last.
    headerTitle_->endEditing();
    focusRenameButton();
}

// The keyboard stays at the title once its edit ends (committed or not): on
// its rename button, which the field gave way to.
void KXTracksViewController::focusRenameButton() {
    // The button is hidden when the playlist can no longer be edited; the focus then stays where
    // it is.
    if (!editNameButton_->isHidden()) platform::ui::Backend::current().focusView(*editNameButton_->platformView());
}

// ---- Reordering ----

bool KXTracksViewController::validateDropFromTable(bool fromThisTable) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return fromThisTable && canEditPlaylist();
}

bool KXTracksViewController::acceptDrop(std::optional<size_t> from, long long dropRow) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    if (dropRow < 0 || !canEditPlaylist() || !models_.internalPlaylistsManager) return false;
    const auto& all = tracks();
    // A drop whose source row is unknown or out of range is reported as accepted but moves
    // nothing.
    if (!from || *from >= all.size() || !all[*from]) return true;
    // With 5 tracks a drop row of 9 becomes 5, the place after the last track. Negative rows had
    // to be refused above: cast to size_t they would be huge and end up at 5 as well.
    const size_t position = std::min(static_cast<size_t>(dropRow), all.size());
    models_.internalPlaylistsManager->moveTrackInPlaylist(item_->playlist()->playlistId(), all[*from]->localFilePath(),
                                                          position);
    return true;
}

// ---- Files from a file manager ----

std::optional<KXDragOperation> KXTracksViewController::draggingEntered(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return fileDrop_->draggingEntered(info);
}

std::optional<bool> KXTracksViewController::performDragOperation(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksViewController");
    return fileDrop_->performDragOperation(info);
}

// ---- What the screen hears ----

void KXTracksViewController::setAddingTracksLater(const std::string& playlistId, bool adding) {
    // lock() on the weak pointer yields null instead of throwing when no shared owner is left; the
    // posted task then does nothing.
    std::weak_ptr<KXTracksViewController> weak =
        std::static_pointer_cast<KXTracksViewController>(weak_from_this().lock());
    platform::EventLoop::main().post([weak, playlistId, adding] {
        auto self = weak.lock();
        // The test is made when the task runs, not when it is posted. If playlist A reports and
        // the page has moved to B by then, the report is dropped, as setPlaylistItem() has already
        // read B's own status.
        if (!self || !showsPlaylist(self->item_, playlistId)) return;
        self->addingTracks_ = adding;
        self->updateView();
    });
}
